#include "components/directLighting/LightTreeSolver.h"

#include <algorithm>
#include <cmath>

#include "scene/lights/AbstractLight.h"
#include "scene/lights/LightSample.h"
#include "scene/materials/ShadeContext.h"
#include "utils/MathConstants.h"

namespace {

constexpr float ONE_BELOW_ONE = 0.9999999f;
/// Rounding of the angle arithmetic below stays well inside this margin (radians in cosine):
/// a node is only dark when its best emission cosine is this far past the cone's edge.
constexpr float DARK_MARGIN = 2e-3f;
/// Emission cosine of a node that is not dark but whose best direction is near grazing.
constexpr float MIN_EMISSION_COSINE = 1e-3f;
/// Receivers are not held to their upper hemisphere (translucent and refractive surfaces are lit
/// from behind); facing away only lowers the importance to this.
constexpr float MIN_RECEIVER_COSINE = 0.2f;
constexpr float MAX_IMPORTANCE = 1e30f;
constexpr int BUCKETS = 12;
constexpr int BATCH = 128;

// Rescales x from [lower, upper) to [0, 1).
float rescale(float x, float lower, float upper) {
    const float width = upper - lower;
    if (!(width > 0.f)) return 0.f;
    return std::clamp((x - lower) / width, 0.f, ONE_BELOW_ONE);
}

// cos and sin of max(0, a - b) from those of the angles a and b in [0, pi].
void subtractClamped(float cosA, float sinA, float cosB, float sinB, float& cosOut, float& sinOut) {
    if (cosA >= cosB) {  // a <= b
        cosOut = 1.f;
        sinOut = 0.f;
        return;
    }
    cosOut = cosA * cosB + sinA * sinB;
    sinOut = sinA * cosB - cosA * sinB;
}

float sinOf(float cosine) { return std::sqrt(std::max(0.f, 1.f - cosine * cosine)); }

// As above for an angle a known by its cosine alone; its sine is only found when needed.
void subtractClamped(float cosA, float cosB, float sinB, float& cosOut, float& sinOut) {
    if (cosA >= cosB) {
        cosOut = 1.f;
        sinOut = 0.f;
        return;
    }
    subtractClamped(cosA, sinOf(cosA), cosB, sinB, cosOut, sinOut);
}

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

    Rarazo::Stack<Item, int> items;
    Rarazo::Stack<Cluster, int> clusters;  ///< per node
    LightTreeSolver& solver;

    explicit Builder(LightTreeSolver& solver) : solver(solver) {}

    // Builds the subtree over items [begin, end) and returns its node.
    int build(int begin, int end, int parent, int depth, std::uint64_t pathLow,
              std::uint64_t pathHigh) {
        const int index = solver.nodes.size();
        solver.nodes.push(Node{});
        clusters.push(Cluster{});
        solver.nodes[index].parent = parent;
        if (end - begin == 1) {
            const Item& item = items[begin];
            Entry& e = solver.entries[item.entry];
            e.leaf = index;
            e.depth = depth;
            e.path[0] = pathLow;
            e.path[1] = pathHigh;
            clusters[index] = item.bounds;
            solver.nodes[index].right = ~item.entry;
            return index;
        }
        const int mid = split(begin, end, depth);
        const int left = build(begin, mid, index, depth + 1, pathLow, pathHigh);
        if (depth < 64) {
            pathLow |= std::uint64_t(1) << depth;
        } else {
            pathHigh |= std::uint64_t(1) << (depth - 64);
        }
        const int right = build(mid, end, index, depth + 1, pathLow, pathHigh);
        Cluster c = clusters[left];
        c.add(clusters[right]);
        clusters[index] = c;
        solver.nodes[index].right = right;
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

    // Fills the nodes' geometry from their clusters.
    void finish() {
        for (int i = 0; i < solver.nodes.size(); ++i) {
            Node& n = solver.nodes[i];
            const Cluster& c = clusters[i];
            n.center = c.box.center();
            n.radius = 0.5f * length(c.box.diagonal());
            n.axis = c.cone.axis;
            if (c.cone.normalSpread >= PI) {
                n.cosSpread = -1.f;
                n.sinSpread = 0.f;
            } else {
                n.cosSpread = std::cos(c.cone.normalSpread);
                n.sinSpread = std::sin(c.cone.normalSpread);
            }
            n.cosEmission = std::cos(std::min(c.cone.emissionSpread, PI));
            n.power = c.power;
        }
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
        entries.push(Entry{light, -1, 0, {0, 0}, 0.f, w});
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
        entries.push(Entry{placed[i], -1, 0, {0, 0}, 0.f, 0.f});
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
    builder.build(0, builder.items.size(), -1, 0, 0, 0);
    builder.finish();
    return true;
}

void LightTreeSolver::prepareLocal(const Rarazo::ShadeContext&, const Pos&, const Dir&,
                                   Rarazo::LocalLightDistribution&) const {}

float LightTreeSolver::importance(const Node& node, const Pos& point, const Dir& normal) {
    // Conty Estevez & Kulla 2018, eq. 3: theta' = max(0, theta - theta_o - theta_u) bounds the
    // angle between the axis and the direction from the best light point towards `point`.
    const Dir toPoint = point - node.center;
    const float d2 = lengthSqr(toPoint);
    const float r2 = node.radius * node.radius;
    const float invD = d2 > 0.f ? 1.f / std::sqrt(d2) : 0.f;
    float cosU = -1.f, sinU = 0.f;  // inside the bounding sphere: every direction
    if (d2 > r2) {
        sinU = std::min(1.f, node.radius * invD);
        cosU = std::sqrt(1.f - sinU * sinU);
    }
    const float cosTheta = std::clamp(dot(node.axis, toPoint) * invD, -1.f, 1.f);
    float cosA, sinA, cosB, sinB;
    subtractClamped(cosTheta, node.cosSpread, node.sinSpread, cosA, sinA);
    subtractClamped(cosA, sinA, cosU, sinU, cosB, sinB);
    if (cosB < node.cosEmission - DARK_MARGIN) return 0.f;
    const float emission = cosB > MIN_EMISSION_COSINE ? cosB : MIN_EMISSION_COSINE;

    const float cosI = std::clamp(-dot(normal, toPoint) * invD, -1.f, 1.f);
    float cosR, sinR;
    subtractClamped(cosI, cosU, sinU, cosR, sinR);
    // Written so that a NaN normal only loses the receiver's help, not the sample.
    const float receiver = cosR > MIN_RECEIVER_COSINE ? cosR : MIN_RECEIVER_COSINE;

    // Points inside (or near) the node's sphere are held at its radius, so that the node does
    // not take every sample by its distance alone.
    const float clamped = std::max({d2, r2, 1e-12f});
    return std::min(node.power * emission * receiver / clamped, MAX_IMPORTANCE);
}

// The branch probabilities met by one batch of samples at one point: the samples share the
// upper levels of their paths, which are then evaluated once. Direct-mapped by node index; the
// values are those a fresh evaluation gives, so caching changes no probability.
struct LightTreeSolver::BranchCache {
    static constexpr int SIZE = 256;
    int node[SIZE];
    float left[SIZE];

    BranchCache() { std::fill(node, node + SIZE, -1); }
};

float LightTreeSolver::leftProbability(int index, const Pos& point, const Dir& normal,
                                       BranchCache* cache) const {
    const int slot = index & (BranchCache::SIZE - 1);
    if (cache && cache->node[slot] == index) return cache->left[slot];
    const float wl = importance(nodes[index + 1], point, normal);
    const float wr = importance(nodes[nodes[index].right], point, normal);
    const float total = wl + wr;
    const float pl = total > 0.f ? wl / total : -1.f;
    if (cache) {
        cache->node[slot] = index;
        cache->left[slot] = pl;
    }
    return pl;
}

float LightTreeSolver::pathProbability(const Pos& point, const Dir& normal,
                                       const Entry& target) const {
    // A tree whose lights all face away is not worth a sample.
    if (!(importance(nodes[0], point, normal) > 0.f)) return 0.f;
    float probability = 1.f;
    int index = 0;
    for (int depth = 0; depth < target.depth; ++depth) {
        const float pl = leftProbability(index, point, normal, nullptr);
        if (pl < 0.f) return 0.f;
        const bool goRight = (target.path[depth >> 6] >> (depth & 63)) & 1;
        probability *= goRight ? 1.f - pl : pl;
        index = goRight ? nodes[index].right : index + 1;
    }
    return probability;
}

void LightTreeSolver::choose(const Pos& point, const Dir& normal, int m, Vector2* u, int* chosen,
                             float* probability) const {
    const float outside = 1.f - treeShare;
    const bool treeLit = nodes.size() > 0 && importance(nodes[0], point, normal) > 0.f;
    int active[BATCH], at[BATCH];
    int count = 0;
    for (int i = 0; i < m; ++i) {
        float& x = u[i].x;
        if (outsideCount > 0 && x < outside) {
            int lo = 0, hi = outsideCount - 1;
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (entries[mid].cumulative > x) {
                    hi = mid;
                } else {
                    lo = mid + 1;
                }
            }
            const Entry& e = entries[lo];
            x = rescale(x, e.cumulative - e.choice, e.cumulative);
            chosen[i] = lo;
            probability[i] = e.choice;
        } else if (!treeLit) {
            chosen[i] = -1;
            probability[i] = 0.f;
        } else {
            x = rescale(x, outside, 1.f);
            probability[i] = 1.f;
            at[i] = 0;
            active[count++] = i;
        }
    }
    // All samples go down one level at a time: their steps are independent, so the processor
    // overlaps them, and the levels they share are evaluated once.
    BranchCache cache;
    while (count > 0) {
        int next = 0;
        for (int k = 0; k < count; ++k) {
            const int i = active[k];
            const int index = at[i];
            if (nodes[index].isLeaf()) {
                chosen[i] = nodes[index].entry();
                probability[i] *= treeShare;
                continue;
            }
            const float pl = leftProbability(index, point, normal, &cache);
            if (pl < 0.f) {
                chosen[i] = -1;
                probability[i] = 0.f;
                continue;
            }
            float& x = u[i].x;
            const bool goRight = !(x < pl);
            x = goRight ? rescale(x, pl, 1.f) : rescale(x, 0.f, pl);
            probability[i] *= goRight ? 1.f - pl : pl;
            at[i] = goRight ? nodes[index].right : index + 1;
            active[next++] = i;
        }
        count = next;
    }
}

void LightTreeSolver::sample(const Rarazo::ShadeContext& ctx, const Pos& point, const Dir& normal,
                             Rarazo::LocalLightDistribution&, int n, const Vector2* u,
                             LightSample* out, Pos* points) const {
    Vector2 rescaled[BATCH];
    float probability[BATCH];
    int chosen[BATCH], order[BATCH];
    Vector2 runSamples[BATCH];
    LightSample runOut[BATCH];
    Pos runPoints[BATCH];
    for (int start = 0; start < n; start += BATCH) {
        const int m = std::min(BATCH, n - start);
        for (int i = 0; i < m; ++i) {
            rescaled[i] = u[start + i];
            order[i] = i;
        }
        choose(point, normal, m, rescaled, chosen, probability);
        // Group the samples by light so each light serves its share in one batched call.
        std::sort(order, order + m, [&](int a, int b) { return chosen[a] < chosen[b]; });
        for (int r = 0; r < m;) {
            const int light = chosen[order[r]];
            int end = r;
            while (end < m && chosen[order[end]] == light) {
                runSamples[end - r] = rescaled[order[end]];
                ++end;
            }
            const int runLength = end - r;
            if (light >= 0) {
                entries[light].light->sampleIllumination(ctx.time, point, runSamples, runLength,
                                                         runOut, runPoints);
            }
            for (int k = 0; k < runLength; ++k) {
                const int i = order[r + k];
                const int target = start + i;
                if (light < 0) {
                    out[target].setUnusable();
                    points[target] = point;
                    continue;
                }
                out[target] = runOut[k];
                out[target].scalePdf(probability[i]);
                points[target] = runPoints[k];
            }
            r = end;
        }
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
