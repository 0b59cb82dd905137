#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "components/directLighting/AbstractDirectLightingSolver.h"

/// Chooses lights by descending a bounding volume hierarchy over them, after Conty Estevez &
/// Kulla 2018, "Importance Sampling of Many Lights with Adaptive Tree Splitting". Every node
/// bounds its lights by a box, an orientation cone and their total power; at a shading point
/// each step down picks a child in proportion to a conservative importance of its lights there
/// (power over squared distance, times the best emission and receiver cosines the bounds
/// allow), so that thousands of small emitters are sampled about as well as a few.
///
/// A light's selection probability is the product of the branch probabilities on its path from
/// the root, which `selectionProbability` recomputes along the stored path: the two always give
/// the same number, as multiple importance sampling needs. An importance is zero only where the
/// bounds prove that no light below the node reaches the point; a point where every child of a
/// node on the way is zero gets an unusable sample.
///
/// Lights the tree cannot place (infinite ones, and lights that do not report bounds) are chosen
/// first, by selection power, with infinite lights weighted by the squared scene size and held
/// to at most two thirds of the total so that the tree keeps a third. Lights without selection
/// power are never chosen (`selectionIndex` -1).
class LightTreeSolver : public Abstract::DirectLightingSolver {
public:
    /// Children per node: the binary tree the build makes is collapsed so that one step down
    /// weighs up to eight clusters at once, one per lane of an AVX register, in a third of the
    /// steps.
    static constexpr int WIDTH = 8;
    /// The binary tree the build makes never grows deeper than this (past MAX_SAH_DEPTH the
    /// build halves by count), and the collapsed one no deeper than it.
    static constexpr int MAX_DEPTH = 128;
    static constexpr int MAX_SAH_DEPTH = 64;

    /// One node of the tree: its children's bounds side by side, lane k for child k (the
    /// bounding sphere of the child's box, its orientation cone and power). Lanes past the
    /// children in use have no power and an emission cone no point is in, so they weigh nothing.
    struct alignas(64) Node {
        float centerX[WIDTH], centerY[WIDTH], centerZ[WIDTH];
        float radius[WIDTH];  ///< of the bounding sphere of the child's box
        float axisX[WIDTH], axisY[WIDTH], axisZ[WIDTH];  ///< unit
        float cosSpread[WIDTH], sinSpread[WIDTH];        ///< of theta_o, the normals' spread
        float cosEmission[WIDTH];                        ///< of theta_e, the emission's spread
        float power[WIDTH];
        int child[WIDTH];  ///< an inner child's node, ~entry for a light, EMPTY for no child

        static constexpr int EMPTY = -0x7fffffff - 1;

        bool isEmpty(int k) const { return child[k] == EMPTY; }
        bool isLight(int k) const { return child[k] < 0 && child[k] != EMPTY; }
        int entry(int k) const { return ~child[k]; }
        Pos center(int k) const { return Pos(centerX[k], centerY[k], centerZ[k]); }
        Dir axis(int k) const { return Dir(axisX[k], axisY[k], axisZ[k]); }
    };

    /// A light that can be chosen, in the order of the lights' `selectionIndex`.
    struct Entry {
        static constexpr int BITS_PER_STEP = std::bit_width(unsigned(WIDTH - 1));
        static constexpr int STEPS_PER_WORD = 64 / BITS_PER_STEP;

        Abstract::Light* light = nullptr;
        int leaf = -1;  ///< the node holding it, -1 for a light chosen outside the tree
        int depth = 0;  ///< steps from the root to `leaf`
        /// The lanes taken from the root, BITS_PER_STEP bits each.
        std::array<std::uint64_t, (MAX_DEPTH + STEPS_PER_WORD - 1) / STEPS_PER_WORD> path{};
        float cumulative = 0.f;  ///< outside the tree: running sum of `choice`
        float choice = 0.f;      ///< outside the tree: the probability of choosing it

        /// The lane taken at step `step` from the root.
        int lane(int step) const {
            return int(path[std::size_t(step / STEPS_PER_WORD)] >>
                       (BITS_PER_STEP * (step % STEPS_PER_WORD))) &
                   (WIDTH - 1);
        }
    };

    LightTreeSolver() = default;

    bool init(const Rarazo::Stack<Abstract::Light*, int>& lights,
              const BoundingBox<Pos>& sceneBox) override;
    /// The tree needs no per-point preparation.
    void prepareLocal(const Rarazo::ShadeContext& ctx, const Pos& point, const Dir& normal,
                      Rarazo::LocalLightDistribution& work) const override;
    void sample(const Rarazo::ShadeContext& ctx, const Pos& point, const Dir& normal,
                Rarazo::LocalLightDistribution& work, int n, const Vector2* u, LightSample* out,
                Pos* points) const override;
    float selectionProbability(const Abstract::Light& light, const Rarazo::ShadeContext& ctx,
                               const Pos& point, const Dir& normal,
                               Rarazo::LocalLightDistribution& work) const override;

    /// Conservative importance of each child of `node` for `point` with normal `normal`.
    static void importance(const Node& node, const Pos& point, const Dir& normal, float out[WIDTH]);

    int nodeCount() const { return nodes.size(); }
    const Node& node(int i) const { return nodes[i]; }
    int entryCount() const { return entries.size(); }
    const Entry& entry(int i) const { return entries[i]; }
    /// Probability that a sample goes to the tree rather than to the lights outside it.
    float treeProbability() const { return treeShare; }

private:
    struct Builder;
    struct BranchCache;

    /// Chooses an entry for each of the `m` (at most 128) samples `u` at the point, rescaling
    /// `u.x` within the choice; -1 where the point gets no light. `probability` receives each
    /// choice's selection probability.
    void choose(const Pos& point, const Dir& normal, int m, Vector2* u, int* chosen,
                float* probability) const;
    /// Product of the branch probabilities on the path from the root to `target`'s leaf at the
    /// point (0 where every child of a node on the way is dark): exactly what `choose`
    /// multiplies on the way down.
    float pathProbability(const Pos& point, const Dir& normal, const Entry& target) const;

    Rarazo::Stack<Node, int> nodes;
    Rarazo::Stack<Entry, int> entries;
    int outsideCount = 0;  ///< entries [0, outsideCount) are chosen outside the tree
    float treeShare = 0.f;
};
