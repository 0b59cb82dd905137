#include "components/directLighting/LightTreeSolver.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "components/directLighting/LightChoice.h"
#include "misc/platform/Processor.h"
#include "scene/lights/AbstractLight.h"
#include "scene/lights/LightSample.h"
#include "scene/materials/ShadeContext.h"
#include "utils/MathConstants.h"

namespace {

using LightChoice::ONE_BELOW_ONE;
using LightChoice::rescale;
/// Rounding of the angle arithmetic below stays well inside this margin (radians in cosine):
/// a node is only dark when its best emission cosine is this far past the cone's edge.
constexpr float DARK_MARGIN = 2e-3f;
/// Emission cosine of a node that is not dark but whose best direction is near grazing.
constexpr float MIN_EMISSION_COSINE = 1e-3f;
/// Receivers are not held to their upper hemisphere (translucent and refractive surfaces are lit
/// from behind); facing away only lowers the importance to this.
constexpr float MIN_RECEIVER_COSINE = 0.2f;
constexpr float MAX_IMPORTANCE = 1e30f;
/// A child whose importance is a smaller share of its siblings' than this is never taken, so that
/// no branch probability rounds to 0 (the lights below it are then left to BSDF sampling).
constexpr float MIN_SHARE = 1e-30f;
constexpr int BUCKETS = 12;
constexpr int BATCH = LightChoice::MAX_SAMPLES;

// The orientation cone of a cluster in angles (Conty Estevez & Kulla 2018, sec. 4.1).
struct Cone {
    Dir axis = Dir::UNIT_Z;
    float normalSpread = 0.f, emissionSpread = 0.f;
    bool empty = true;
};

// The smallest cone (of this construction) holding both, Conty Estevez & Kulla 2018, Alg. 1.
// A merged spread grows by a small margin so that the rotated axis's rounding stays covered.
Cone unite(const Cone& a, const Cone& b) {
    if (a.empty) return b;
    if (b.empty) return a;
    const bool aWider = a.normalSpread >= b.normalSpread;
    const Cone& wide = aWider ? a : b;
    const Cone& narrow = aWider ? b : a;
    Cone out;
    out.empty = false;
    out.emissionSpread = std::max(a.emissionSpread, b.emissionSpread);
    out.axis = wide.axis;
    // The angle from the chord, accurate for nearly parallel axes where acos of the dot product
    // loses a third of a milliradian.
    const float cosD = std::clamp(dot(wide.axis, narrow.axis), -1.f, 1.f);
    const float thetaD = 2.f * std::asin(std::min(1.f, 0.5f * length(narrow.axis - wide.axis)));
    if (std::min(thetaD + narrow.normalSpread, PI) <= wide.normalSpread) {
        out.normalSpread = wide.normalSpread;
        return out;
    }
    const float spread = 0.5f * (wide.normalSpread + thetaD + narrow.normalSpread);
    const Dir ortho = narrow.axis - wide.axis * cosD;
    const float orthoLength = length(ortho);
    if (spread >= PI || !(orthoLength > 1e-6f)) {
        out.normalSpread = PI;
        return out;
    }
    const float turn = spread - wide.normalSpread;
    out.axis = normalize(wide.axis * std::cos(turn) + ortho * (std::sin(turn) / orthoLength));
    out.normalSpread = std::min(PI, spread + 5e-4f);
    return out;
}

// M_Omega of Conty Estevez & Kulla 2018, eq. 1: the cone's directions weighted by the cosine
// to the nearest normal.
float orientationMeasure(const Cone& c) {
    const float o = c.normalSpread;
    const float w = std::min(o + c.emissionSpread, PI);
    return TWO_PI * (1.f - std::cos(o)) + 0.5f * PI *
                                              (2.f * w * std::sin(o) - std::cos(o - 2.f * w) -
                                               2.f * o * std::sin(o) + std::cos(o));
}

// What the build knows of a set of lights.
struct Cluster {
    BoundingBox<Pos> box;
    Cone cone;
    float power = 0.f;
    int count = 0;

    void add(const Cluster& other) {
        box.include(other.box);
        cone = unite(cone, other.cone);
        power += other.power;
        count += other.count;
    }
    // The split cost's term for this side (Conty Estevez & Kulla 2018, eq. 2, the surface area
    // helped by the squared diagonal so that flat and line-shaped clusters still compare).
    float cost() const {
        const Dir d = box.diagonal();
        return power * (box.surfaceArea() + 1e-3f * lengthSqr(d)) * orientationMeasure(cone);
    }
};

}  // namespace

struct LightTreeSolver::Builder {
    struct Item {
        Cluster bounds;
        Pos centroid;
        int entry;
    };
    /// A node of the binary tree built first.
    struct Binary {
        Cluster bounds;
        int left = -1, right = -1;  ///< both -1 for a light
        int entry = -1;

        bool isLight() const { return left < 0; }
    };

    using Path = decltype(Entry::path);

    Rarazo::Stack<Item, int> items;
    Rarazo::Stack<Binary, int> binary;
    LightTreeSolver& solver;

    explicit Builder(LightTreeSolver& solver) : solver(solver) {}

    // Builds the binary subtree over items [begin, end) and returns its node.
    int build(int begin, int end, int depth) {
        const int index = binary.size();
        binary.push(Binary{});
        if (end - begin == 1) {
            binary[index].bounds = items[begin].bounds;
            binary[index].entry = items[begin].entry;
            return index;
        }
        const int mid = split(begin, end, depth);
        const int left = build(begin, mid, depth + 1);
        const int right = build(mid, end, depth + 1);
        Cluster c = binary[left].bounds;
        c.add(binary[right].bounds);
        binary[index].bounds = c;
        binary[index].left = left;
        binary[index].right = right;
        return index;
    }

    // Where to split items [begin, end): the cheapest of the bucket boundaries on the three
    // axes by the orientation-aware cost, or the count median once the tree is deep or the
    // centroids coincide. Always leaves items on both sides.
    int split(int begin, int end, int depth) {
        BoundingBox<Pos> centroids, box;
        for (int i = begin; i < end; ++i) {
            centroids.include(items[i].centroid);
            box.include(items[i].bounds.box);
        }
        const Dir extent = centroids.diagonal();
        const Dir boxExtent = box.diagonal();
        const float longest = std::max({boxExtent.x, boxExtent.y, boxExtent.z});
        float bestCost = INFINITY;
        int bestAxis = -1, bestSplit = -1;
        auto bucketOf = [&](const Item& item, int axis) {
            const float t = (item.centroid[axis] - centroids.min[axis]) / extent[axis];
            return std::clamp(int(t * float(BUCKETS)), 0, BUCKETS - 1);
        };
        for (int axis = 0; axis < 3 && depth < MAX_SAH_DEPTH; ++axis) {
            if (!(extent[axis] > 0.f)) continue;
            Cluster buckets[BUCKETS];
            for (int i = begin; i < end; ++i)
                buckets[bucketOf(items[i], axis)].add(items[i].bounds);
            Cluster below[BUCKETS], above[BUCKETS];
            below[0] = buckets[0];
            for (int b = 1; b < BUCKETS; ++b) {
                below[b] = below[b - 1];
                below[b].add(buckets[b]);
            }
            above[BUCKETS - 1] = buckets[BUCKETS - 1];
            for (int b = BUCKETS - 2; b >= 0; --b) {
                above[b] = above[b + 1];
                above[b].add(buckets[b]);
            }
            // Thin axes are penalised so that long thin clusters are cut across
            // (the regularisation K_r of eq. 2).
            const float kr = boxExtent[axis] > 0.f ? longest / boxExtent[axis] : 1.f;
            for (int b = 0; b + 1 < BUCKETS; ++b) {
                if (below[b].count == 0 || above[b + 1].count == 0) continue;
                const float cost = kr * (below[b].cost() + above[b + 1].cost());
                if (cost < bestCost) {
                    bestCost = cost;
                    bestAxis = axis;
                    bestSplit = b;
                }
            }
        }
        if (bestAxis >= 0) {
            Item* mid = std::partition(
                items.begin() + begin, items.begin() + end,
                [&](const Item& item) { return bucketOf(item, bestAxis) <= bestSplit; });
            const int m = int(mid - items.begin());
            if (m > begin && m < end) return m;
        }
        const int axis = centroids.longestAxis();
        const int m = begin + (end - begin) / 2;
        std::nth_element(
            items.begin() + begin, items.begin() + m, items.begin() + end,
            [&](const Item& a, const Item& b) { return a.centroid[axis] < b.centroid[axis]; });
        return m;
    }

    // Makes the node whose children are the clusters met by opening binary node `b` and then,
    // while there is room (WIDTH children), whichever of them costs most by the split cost (the
    // likeliest to be descended into); a light alone at the root is the root's only child. `path`
    // leads to it from the root in `depth` steps.
    int collapse(int b, int depth, const Path& path) {
        int kids[WIDTH] = {b};
        int count = 1;
        while (count < WIDTH) {
            int open = -1;
            float worst = -1.f;
            for (int k = 0; k < count; ++k) {
                const Binary& kid = binary[kids[k]];
                if (kid.isLight()) continue;
                const float cost = kid.bounds.cost();
                if (open < 0 || cost > worst) {
                    open = k;
                    worst = cost;
                }
            }
            if (open < 0) break;
            const Binary& opened = binary[kids[open]];
            for (int k = count; k > open + 1; --k) kids[k] = kids[k - 1];
            kids[open + 1] = opened.right;
            kids[open] = opened.left;
            ++count;
        }
        const int index = solver.nodes.size();
        solver.nodes.push(emptyNode());
        for (int k = 0; k < count; ++k) setLane(solver.nodes[index], k, binary[kids[k]].bounds);
        for (int k = 0; k < count; ++k) {
            Path lanePath = path;
            lanePath[std::size_t(depth / Entry::STEPS_PER_WORD)] |=
                std::uint64_t(k) << (Entry::BITS_PER_STEP * (depth % Entry::STEPS_PER_WORD));
            const Binary& kid = binary[kids[k]];
            int child;
            if (kid.isLight()) {
                Entry& e = solver.entries[kid.entry];
                e.leaf = index;
                e.depth = depth + 1;
                e.path = lanePath;
                child = ~kid.entry;
            } else {
                child = collapse(kids[k], depth + 1, lanePath);
            }
            solver.nodes[index].child[k] = child;
        }
        return index;
    }

    static Node emptyNode() {
        Node n;
        for (int k = 0; k < WIDTH; ++k) {
            n.centerX[k] = n.centerY[k] = n.centerZ[k] = 0.f;
            n.radius[k] = 0.f;
            n.axisX[k] = n.axisY[k] = 0.f;
            n.axisZ[k] = 1.f;
            n.cosSpread[k] = 1.f;
            n.sinSpread[k] = 0.f;
            n.cosEmission[k] = 2.f;  // no direction is this close to the axis
            n.power[k] = 0.f;
            n.child[k] = Node::EMPTY;
        }
        return n;
    }

    static void setLane(Node& n, int k, const Cluster& c) {
        const Pos center = c.box.center();
        n.centerX[k] = center.x;
        n.centerY[k] = center.y;
        n.centerZ[k] = center.z;
        n.radius[k] = 0.5f * length(c.box.diagonal());
        n.axisX[k] = c.cone.axis.x;
        n.axisY[k] = c.cone.axis.y;
        n.axisZ[k] = c.cone.axis.z;
        if (c.cone.normalSpread >= PI) {
            n.cosSpread[k] = -1.f;
            n.sinSpread[k] = 0.f;
        } else {
            n.cosSpread[k] = std::cos(c.cone.normalSpread);
            n.sinSpread[k] = std::sin(c.cone.normalSpread);
        }
        n.cosEmission[k] = std::cos(std::min(c.cone.emissionSpread, PI));
        n.power[k] = c.power;
    }
};

bool LightTreeSolver::init(const Rarazo::Stack<Abstract::Light*, int>& lights,
                           const BoundingBox<Pos>& sceneBox) {
    nodes.clear();
    entries.clear();
    outsideCount = 0;
    treeShare = 0.f;
    float sceneScale = length(sceneBox.max - sceneBox.min) * 0.25f;
    if (!(sceneScale > 0.f && sceneScale < INFINITY)) sceneScale = 1.f;

    // The lights chosen outside the tree come first (their weights in `choice` until they are
    // normalised), then the tree's.
    Builder builder(*this);
    Rarazo::Stack<Abstract::Light*, int> placed;
    Rarazo::Stack<LightBounds, int> placedBounds;
    float infiniteWeight = 0.f, outsideWeight = 0.f, treeWeight = 0.f;
    for (Abstract::Light* light : lights) {
        light->selectionIndex = -1;
        float w = light->getSelectionPower();
        if (light->isInfinite()) w *= sceneScale * sceneScale;
        if (!(w > 0.f) || !std::isfinite(w)) continue;
        if (!light->isInfinite()) {
            const LightBounds b = light->getBounds();
            if (b.isKnown() && std::isfinite(lengthSqr(b.box.max - b.box.min))) {
                placed.push(light);
                placedBounds.push(b);
                treeWeight += w;
                continue;
            }
        }
        (light->isInfinite() ? infiniteWeight : outsideWeight) += w;
        light->selectionIndex = entries.size();
        entries.push(Entry{light, -1, 0, {}, 0.f, w});
    }
    outsideCount = entries.size();
    for (int i = 0; i < placed.size(); ++i) {
        const LightBounds& b = placedBounds[i];
        Cluster c;
        c.box = b.box;
        c.cone.axis = b.axis;
        c.cone.normalSpread = std::clamp(b.normalSpread, 0.f, PI);
        c.cone.emissionSpread = std::clamp(b.emissionSpread, 0.f, PI);
        c.cone.empty = false;
        c.power = placed[i]->getSelectionPower();
        c.count = 1;
        builder.items.push(Builder::Item{c, b.box.center(), entries.size()});
        placed[i]->selectionIndex = entries.size();
        entries.push(Entry{placed[i], -1, 0, {}, 0.f, 0.f});
    }

    // Infinite lights never take more than two thirds: an environment that outshines
    // everything would otherwise starve the local lights of samples.
    const float rest = outsideWeight + treeWeight;
    float infiniteScale = 1.f;
    if (rest > 0.f && infiniteWeight > 2.f * rest) infiniteScale = 2.f * rest / infiniteWeight;
    const float total = infiniteWeight * infiniteScale + rest;
    if (!(total > 0.f)) return true;
    float running = 0.f;
    for (int i = 0; i < outsideCount; ++i) {
        Entry& e = entries[i];
        const float w = e.light->isInfinite() ? e.choice * infiniteScale : e.choice;
        e.choice = w / total;
        running += e.choice;
        e.cumulative = running;
    }
    treeShare = outsideCount > 0 ? std::max(0.f, 1.f - running) : 1.f;
    if (builder.items.size() == 0) {
        treeShare = 0.f;
        return true;
    }
    const int root = builder.build(0, builder.items.size(), 0);
    builder.collapse(root, 0, Builder::Path{});
    return true;
}

void LightTreeSolver::prepareLocal(const Rarazo::ShadeContext&, const Pos&, const Dir&,
                                   Rarazo::LocalLightDistribution&) const {}

namespace {

// The importances of the children of `node`, lane k for child k: Conty Estevez & Kulla
// 2018, eq. 3, where theta' = max(0, theta - theta_o - theta_u) bounds the angle between the
// cone's axis and the direction from the best light point towards `point`. Where a lane is NaN
// (a NaN point) the sum of the lanes is too, and the point gets no light.
[[gnu::always_inline]] inline __m256 weigh(const LightTreeSolver::Node& node, const Pos& point,
                                           const Dir& normal) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.f);
    const __m256 minusOne = _mm256_set1_ps(-1.f);
    const __m256 dx = _mm256_sub_ps(_mm256_set1_ps(point.x), _mm256_load_ps(node.centerX));
    const __m256 dy = _mm256_sub_ps(_mm256_set1_ps(point.y), _mm256_load_ps(node.centerY));
    const __m256 dz = _mm256_sub_ps(_mm256_set1_ps(point.z), _mm256_load_ps(node.centerZ));
    const __m256 d2 = _mm256_fmadd_ps(dx, dx, _mm256_fmadd_ps(dy, dy, _mm256_mul_ps(dz, dz)));
    const __m256 radius = _mm256_load_ps(node.radius);
    const __m256 r2 = _mm256_mul_ps(radius, radius);

    // 1 / d by the reciprocal square root and a Newton step; 0 at the centre itself.
    __m256 invD = _mm256_rsqrt_ps(d2);
    const __m256 halfD2 = _mm256_mul_ps(_mm256_set1_ps(0.5f), d2);
    invD = _mm256_mul_ps(invD,
                         _mm256_fnmadd_ps(_mm256_mul_ps(halfD2, invD), invD, _mm256_set1_ps(1.5f)));
    invD = _mm256_and_ps(invD, _mm256_cmp_ps(d2, zero, _CMP_GT_OS));

    // theta_u, the half angle the bounding sphere subtends; inside it, every direction.
    const __m256 outside = _mm256_cmp_ps(d2, r2, _CMP_GT_OS);
    __m256 sinU = _mm256_min_ps(one, _mm256_mul_ps(radius, invD));
    __m256 cosU = _mm256_sqrt_ps(_mm256_max_ps(zero, _mm256_fnmadd_ps(sinU, sinU, one)));
    sinU = _mm256_and_ps(sinU, outside);
    cosU = _mm256_blendv_ps(minusOne, cosU, outside);

    // theta - theta_o, then less theta_u.
    const __m256 along =
        _mm256_fmadd_ps(_mm256_load_ps(node.axisX), dx,
                        _mm256_fmadd_ps(_mm256_load_ps(node.axisY), dy,
                                        _mm256_mul_ps(_mm256_load_ps(node.axisZ), dz)));
    const __m256 cosTheta = _mm256_min_ps(one, _mm256_max_ps(minusOne, _mm256_mul_ps(along, invD)));
    const __m256 sinTheta =
        _mm256_sqrt_ps(_mm256_max_ps(zero, _mm256_fnmadd_ps(cosTheta, cosTheta, one)));
    const __m256 cosO = _mm256_load_ps(node.cosSpread);
    const __m256 sinO = _mm256_load_ps(node.sinSpread);
    const __m256 withinO = _mm256_cmp_ps(cosTheta, cosO, _CMP_GE_OS);
    __m256 cosA = _mm256_fmadd_ps(cosTheta, cosO, _mm256_mul_ps(sinTheta, sinO));
    __m256 sinA = _mm256_fmsub_ps(sinTheta, cosO, _mm256_mul_ps(cosTheta, sinO));
    cosA = _mm256_blendv_ps(cosA, one, withinO);
    sinA = _mm256_andnot_ps(withinO, sinA);
    const __m256 withinU = _mm256_cmp_ps(cosA, cosU, _CMP_GE_OS);
    __m256 cosB = _mm256_fmadd_ps(cosA, cosU, _mm256_mul_ps(sinA, sinU));
    cosB = _mm256_blendv_ps(cosB, one, withinU);
    // Dark only where the bounds prove it; a NaN angle is not proof.
    const __m256 lit = _mm256_cmp_ps(
        cosB, _mm256_sub_ps(_mm256_load_ps(node.cosEmission), _mm256_set1_ps(DARK_MARGIN)),
        _CMP_NLT_US);
    const __m256 emission = _mm256_max_ps(cosB, _mm256_set1_ps(MIN_EMISSION_COSINE));

    // The receiver's angle less theta_u, floored: a NaN normal only loses the receiver's help.
    const __m256 facing = _mm256_fmadd_ps(
        _mm256_set1_ps(normal.x), dx,
        _mm256_fmadd_ps(_mm256_set1_ps(normal.y), dy, _mm256_mul_ps(_mm256_set1_ps(normal.z), dz)));
    const __m256 cosI = _mm256_min_ps(
        one, _mm256_max_ps(minusOne, _mm256_mul_ps(_mm256_sub_ps(zero, facing), invD)));
    const __m256 sinI = _mm256_sqrt_ps(_mm256_max_ps(zero, _mm256_fnmadd_ps(cosI, cosI, one)));
    __m256 cosR = _mm256_fmadd_ps(cosI, cosU, _mm256_mul_ps(sinI, sinU));
    cosR = _mm256_blendv_ps(cosR, one, _mm256_cmp_ps(cosI, cosU, _CMP_GE_OS));
    const __m256 receiver = _mm256_max_ps(cosR, _mm256_set1_ps(MIN_RECEIVER_COSINE));

    // Points inside (or near) the child's sphere are held at its radius, so that the child does
    // not take every sample by its distance alone.
    const __m256 clamped = _mm256_max_ps(_mm256_set1_ps(1e-12f), _mm256_max_ps(r2, d2));
    const __m256 w = _mm256_div_ps(
        _mm256_mul_ps(_mm256_mul_ps(_mm256_load_ps(node.power), emission), receiver), clamped);
    return _mm256_and_ps(_mm256_min_ps(_mm256_set1_ps(MAX_IMPORTANCE), w), lit);
}

// The importances of the children of `node`, kept out of line so that both walks down the tree
// run the very same instructions on them (a branch probability is a lane's share of their sum,
// and a sum and a quotient are the same wherever they are taken).
[[gnu::noinline]] __m256 importances(const LightTreeSolver::Node& node, const Pos& point,
                                     const Dir& normal) {
    return weigh(node, point, normal);
}

// The sum of the eight lanes, in every lane.
__m256 sumOf(__m256 w) {
    const __m256 halves = _mm256_add_ps(w, _mm256_permute2f128_ps(w, w, 1));
    const __m256 pairs =
        _mm256_add_ps(halves, _mm256_shuffle_ps(halves, halves, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm256_add_ps(pairs, _mm256_shuffle_ps(pairs, pairs, _MM_SHUFFLE(2, 3, 0, 1)));
}

// The running sums of the eight lanes: lane k holds w_0 + ... + w_k.
__m256 runningSums(__m256 w) {
    auto shiftUp = [](__m256 v, int bytes) {
        const __m256i i = _mm256_castps_si256(v);
        return _mm256_castsi256_ps(bytes == 4 ? _mm256_slli_si256(i, 4) : _mm256_slli_si256(i, 8));
    };
    // Within each half of four lanes, then the lower half's sum carried into the upper half.
    __m256 sums = _mm256_add_ps(w, shiftUp(w, 4));
    sums = _mm256_add_ps(sums, shiftUp(sums, 8));
    const __m256 lowerTotal = _mm256_permutevar8x32_ps(sums, _mm256_set1_epi32(3));
    return _mm256_add_ps(sums, _mm256_blend_ps(_mm256_setzero_ps(), lowerTotal, 0xf0));
}

float laneOf(__m256 v, int k) {
    return _mm256_cvtss_f32(
        _mm256_permutevar8x32_ps(v, _mm256_castsi128_si256(_mm_cvtsi32_si128(k))));
}

// The child that `x` falls in by the children's importances `w` (never one whose share is below
// MIN_SHARE), or -1 where all are 0 and the point gets no light; rescales `x` within the child's
// interval and gives its branch probability. The choice compares x * total with the running sums
// of the importances, without waiting for a division, and takes no branch: which child a sample
// takes is a coin toss that a branch predictor would lose.
int pick(__m256 w, float& x, float& probability) {
    const __m256 total = sumOf(w);
    const float sum = _mm256_cvtss_f32(total);
    if (!(sum > 0.f)) return -1;
    const unsigned possible = unsigned(_mm256_movemask_ps(
        _mm256_cmp_ps(w, _mm256_mul_ps(total, _mm256_set1_ps(MIN_SHARE)), _CMP_GT_OS)));
    const __m256 ends = runningSums(w);
    const __m256 scaled = _mm256_mul_ps(_mm256_set1_ps(x), total);
    const unsigned below =
        unsigned(_mm256_movemask_ps(_mm256_cmp_ps(scaled, ends, _CMP_LT_OS))) & possible;
    // Rounding may leave x past the last sum; it then belongs to the last possible child.
    const int k = below ? std::countr_zero(below) : 31 - std::countl_zero(possible);
    const float weight = laneOf(w, k);
    probability = weight / sum;
    const float upper = laneOf(ends, k);
    x = std::clamp((_mm256_cvtss_f32(scaled) - (upper - weight)) / weight, 0.f, ONE_BELOW_ONE);
    return k;
}

// The probability of taking child k by the children's importances `w`, 0 where `pick` never
// takes it: what `pick` gives.
float branchProbability(__m256 w, int k) {
    const float sum = _mm256_cvtss_f32(sumOf(w));
    const float weight = laneOf(w, k);
    if (!(sum > 0.f) || !(weight > sum * MIN_SHARE)) return 0.f;
    return weight / sum;
}

}  // namespace

void LightTreeSolver::importance(const Node& node, const Pos& point, const Dir& normal,
                                 float out[WIDTH]) {
    _mm256_storeu_ps(out, weigh(node, point, normal));
}

// The importances met by one batch of samples at one point: the samples share the
// upper levels of their paths, which are then evaluated once. Direct-mapped by node index; the
// values are those a fresh evaluation gives, so caching changes no probability.
struct LightTreeSolver::BranchCache {
    static constexpr int SIZE = 64;
    __m256 w[SIZE];
    int node[SIZE];

    BranchCache() { std::fill(node, node + SIZE, -1); }

    __m256 at(const Rarazo::Stack<Node, int>& nodes, int index, const Pos& point,
              const Dir& normal) {
        const int slot = index & (SIZE - 1);
        if (node[slot] != index) {
            node[slot] = index;
            w[slot] = importances(nodes[index], point, normal);
        }
        return w[slot];
    }
};

float LightTreeSolver::pathProbability(const Pos& point, const Dir& normal,
                                       const Entry& target) const {
    float probability = 1.f;
    int index = 0;
    for (int step = 0; step < target.depth; ++step) {
        const int k = target.lane(step);
        const float p = branchProbability(importances(nodes[index], point, normal), k);
        if (!(p > 0.f)) return 0.f;
        probability *= p;
        index = nodes[index].child[k];
    }
    return probability;
}

void LightTreeSolver::choose(const Pos& point, const Dir& normal, int m, Vector2* u, int* chosen,
                             float* probability) const {
    const float outside = 1.f - treeShare;
    const bool hasTree = nodes.size() > 0;
    int active[BATCH], at[BATCH];
    int count = 0;
    for (int i = 0; i < m; ++i) {
        float& x = u[i].x;
        if (outsideCount > 0 && x < outside) {
            const int lo = LightChoice::upperBound(outsideCount, x,
                                                   [&](int k) { return entries[k].cumulative; });
            const Entry& e = entries[lo];
            x = rescale(x, e.cumulative - e.choice, e.cumulative);
            chosen[i] = lo;
            probability[i] = e.choice;
        } else if (!hasTree) {
            chosen[i] = -1;
            probability[i] = 0.f;
        } else {
            x = rescale(x, outside, 1.f);
            probability[i] = 1.f;
            at[i] = 0;
            active[count++] = i;
        }
    }
    if (count == 1) {
        // A lone sample (most path vertices draw one) needs no cache.
        const int i = active[0];
        for (int index = 0;;) {
            float p;
            const int k = pick(importances(nodes[index], point, normal), u[i].x, p);
            if (k < 0) {
                chosen[i] = -1;
                probability[i] = 0.f;
                return;
            }
            probability[i] *= p;
            const int child = nodes[index].child[k];
            if (child < 0) {
                chosen[i] = ~child;
                probability[i] *= treeShare;
                return;
            }
            index = child;
        }
    }
    // All samples go down one level at a time: their steps are independent, so the processor
    // overlaps them, and the levels they share are evaluated once.
    BranchCache cache;
    while (count > 0) {
        int next = 0;
        for (int a = 0; a < count; ++a) {
            const int i = active[a];
            float p;
            const int k = pick(cache.at(nodes, at[i], point, normal), u[i].x, p);
            if (k < 0) {
                chosen[i] = -1;
                probability[i] = 0.f;
                continue;
            }
            probability[i] *= p;
            const int child = nodes[at[i]].child[k];
            if (child < 0) {
                chosen[i] = ~child;
                probability[i] *= treeShare;
                continue;
            }
            at[i] = child;
            active[next++] = i;
        }
        count = next;
    }
}

void LightTreeSolver::sample(const Rarazo::ShadeContext& ctx, const Pos& point, const Dir& normal,
                             Rarazo::LocalLightDistribution&, int n, const Vector2* u,
                             LightSample* out, Pos* points) const {
    if (n == 1) {
        Vector2 rescaled = u[0];
        float probability;
        int chosen;
        choose(point, normal, 1, &rescaled, &chosen, &probability);
        if (chosen < 0) {
            out[0].setUnusable();
            points[0] = point;
            return;
        }
        entries[chosen].light->sampleIllumination(ctx.time, point, &rescaled, 1, out, points);
        out[0].scalePdf(probability);
        return;
    }
    Rarazo::ScratchArray<Vector2, BATCH> rescaled;
    float probability[BATCH];
    int chosen[BATCH];
    for (int start = 0; start < n; start += BATCH) {
        const int m = std::min(BATCH, n - start);
        for (int i = 0; i < m; ++i) rescaled[i] = u[start + i];
        choose(point, normal, m, rescaled, chosen, probability);
        // The chosen lights are scattered in memory: fetch them all at once rather than one
        // after the other when they are called.
        for (int i = 0; i < m; ++i) {
            if (chosen[i] >= 0) Platform::prefetch(entries[chosen[i]].light);
        }
        LightChoice::sampleByLight(
            ctx.time, point, m, rescaled, chosen,
            [&](int light) -> const Abstract::Light& { return *entries[light].light; },
            [&](int i, int) { return probability[i]; }, out + start, points + start);
    }
}

float LightTreeSolver::selectionProbability(const Abstract::Light& light,
                                            const Rarazo::ShadeContext&, const Pos& point,
                                            const Dir& normal,
                                            Rarazo::LocalLightDistribution&) const {
    const int index = light.selectionIndex;
    if (index < 0 || index >= entries.size() || entries[index].light != &light) return 0.f;
    const Entry& e = entries[index];
    if (index < outsideCount) return e.choice;
    return pathProbability(point, normal, e) * treeShare;
}
