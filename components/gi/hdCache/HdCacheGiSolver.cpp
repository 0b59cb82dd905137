#include "components/gi/hdCache/HdCacheGiSolver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include "api/AbstractSettings.h"
#include "api/PropertyIds.h"
#include "components/AbstractCamera.h"
#include "components/SessionView.h"
#include "components/gi/Integrator.h"
#include "components/gi/hdCache/HdPrecompHandler.h"
#include "core/Exception.h"
#include "core/StatCounters.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/io/FileReader.h"
#include "misc/io/FileWriter.h"
#include "misc/multithreading/WorkerPool.h"
#include "scene/materials/ShadeContext.h"
#include "utils/GlobalRandom.h"
#include "utils/MathConstants.h"

using Rarazo::ShadeContext;
using Rarazo::ShadeResult;

static_assert(std::endian::native == std::endian::little,
              "the cache file is the record array as little-endian memory");

namespace {

constexpr const char* HERE = "components/gi/hdCache/HdCacheGiSolver";
// Throw sites of a lookup outcome without a branch, by the phase that met it.
constexpr int RENDERING_SITE = 102;

// Records are created only this shallow: deeper vertices add little to the image.
constexpr int MAX_RECORD_DEPTH = 9;
// The tree is rebuilt once at least this many records were inserted since the last build and
// they are more than half of all records, so that it stays balanced at an amortised O(log n)
// cost per record.
constexpr int REBUILD_INSERTS = 1001;
// Most records blended at a point (the largest gi.hdCache.interpolationCount).
constexpr int MAX_INTERPOLATION = 10;
constexpr std::int64_t HEADER_BYTES = 2 * sizeof(std::int32_t);
constexpr std::int64_t RECORD_BYTES = sizeof(HdRecord);

[[noreturn]] void refuse(const FileReader& file, const std::string& reason) {
    throw Exception::InputFormat(file.name(), "", reason, 0, "HD cache");
}

bool finite(const float* v, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

// Every field of `r` that the cache reads is a finite number (the unused lanes may hold anything).
bool finite(const HdRecord& r) {
    return finite(r.value, 3) && std::isfinite(r.rho) && finite(r.towardsViewer, 3) &&
           std::isfinite(r.transparency) && finite(r.position, 3) && finite(r.normal, 3);
}

template <class Vector>
void store(const Vector& v, float out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

}  // namespace

HdCacheGiSolver::Config HdCacheGiSolver::Config::fromSettings(const Abstract::Settings& s) {
    Config c;
    c.precompMult = s.getFloat(PropertyId::GI_HD_CACHE_PRECOMP_MULT);
    c.interpolationCount =
        std::clamp(s.getInt(PropertyId::GI_HD_CACHE_INTERPOLATION_COUNT), 1, MAX_INTERPOLATION);
    c.dirSensitivity = s.getFloat(PropertyId::GI_HD_CACHE_DIR_SENSITIVITY);
    c.posSensitivity = s.getFloat(PropertyId::GI_HD_CACHE_POS_SENSITIVITY);
    c.normalSensitivity = s.getFloat(PropertyId::GI_HD_CACHE_NORMAL_SENSITIVITY);
    c.recordSampleMultiplier = float(s.getInt(PropertyId::GI_HD_CACHE_PT_SAMPLES)) /
                               float(std::max(1, s.getInt(PropertyId::PATHTRACING_SAMPLES)));
    c.smoothing = s.getFloat(PropertyId::GI_HD_CACHE_SMOOTHING);
    c.minDiffuse = 1.f - s.getFloat(PropertyId::GI_HD_CACHE_GLOSSY_THRESHOLD);
    c.maxRecords = s.getInt(PropertyId::GI_HD_CACHE_MAX_RECORDS);
    // Only the progressive driver counts passes in which records may be written.
    constexpr int PROGRESSIVE = 2;
    c.writePassesLimit = s.getInt(PropertyId::RENDERER) == PROGRESSIVE
                             ? std::uint64_t(s.getInt(PropertyId::GI_HD_CACHE_WRITE_PASSES))
                             : std::uint64_t(std::numeric_limits<std::int32_t>::max());
    return c;
}

HdCacheGiSolver::HdCacheGiSolver(const SessionView& session, bool primary)
    : session(session),
      primary(primary),
      otherSecondary(primary && session.settings->getInt(PropertyId::GI_SECONDARY_SOLVER) != 3),
      cfg(Config::fromSettings(*session.settings)) {}

HdCacheGiSolver::~HdCacheGiSolver() = default;

// ---- Shading -------------------------------------------------------------------------------

void HdCacheGiSolver::computeGi(ShadeContext& ctx, ShadeResult& result) const {
    const bool inRecord = ctx.flags & ShadeContext::COMPUTING_CACHE_RECORD;
    if (!inRecord) globalCounters.add(ctx.threadIndex, STAT_HD_INTERPOLATIONS, 1);
    result.clear();
    Query query;
    Estimate estimate;
    switch (interpolate(ctx, query, estimate)) {
        case INTERPOLATED:
            result.gi.diffuse = estimate.value;
            result.transparency = estimate.transparency;
            return;
        case NO_RECORD:
            if (ctx.depth <= MAX_RECORD_DEPTH && !inRecord && mayCreate() &&
                afterScatteredRay(ctx)) {
                if (createRecord(ctx, query, result)) {
                    globalCounters.add(ctx.threadIndex, STAT_HD_RECORDS_VIZ, 1);
                }
                return;
            }
            break;
        case NOT_CACHEABLE: break;
        default: Exception::todoAt(HERE, RENDERING_SITE);
    }
    continuePath(ctx, 0, result);
    if (!inRecord) globalCounters.add(ctx.threadIndex, STAT_HD_REJECTED, 1);
}

void HdCacheGiSolver::continuePath(ShadeContext& ctx, int extraFlags, ShadeResult& result) const {
    const int flags = ctx.flags;
    ctx.flags |= ShadeContext::IN_PATH_CONTINUATION | extraFlags;
    result.clear();
    session.integrator->continuePath(ctx, result);
    ctx.flags = flags;
}

bool HdCacheGiSolver::afterScatteredRay(const ShadeContext& ctx) {
    for (const ShadeContext* c = &ctx; c; c = c->parent) {
        if (c->rayPdf < 1.f) return true;
    }
    return false;
}

bool HdCacheGiSolver::mayCreate() const {
    if (recordCount() >= cfg.maxRecords) return false;
    return session.completedPasses.load(std::memory_order_relaxed) < cfg.writePassesLimit;
}

// ---- Interpolation -------------------------------------------------------------------------

int HdCacheGiSolver::interpolate(const ShadeContext& ctx, Query& query, Estimate& out) const {
    const BsdfComponents& w = ctx.bsdf.weights;
    const float total = w.sum().average();
    if (total < 1e-6f) {
        out = Estimate();
        return INTERPOLATED;
    }
    // The share of the BSDF that is not sharp: glossy lobes count by their roughness.
    float diffuse = (w.diffuse + w.translucency + w.reflect * ctx.bsdf.reflectRoughness +
                     w.refract * ctx.bsdf.refractRoughness)
                        .average();
    if (diffuse < 0.001f) diffuse = 0.f;
    const float rho = diffuse / total;
    if (rho < cfg.minDiffuse) return NOT_CACHEABLE;

    // Points seen through a sharp ray, or nearer to its origin than a few footprints of a pixel,
    // change too fast across the image to be shared.
    const float footprint = session.camera->getProjectedSize(ctx.time, ctx.position(), ctx.N);
    const float t = ctx.segmentLength;
    const float p = ctx.rayPdf;
    if (!(2.f * t >= std::max(PI * p, 1.f) * 20.f * footprint) || !(p <= 5.f)) {
        return NOT_CACHEABLE;
    }
    query.position = ctx.position();
    query.normal = ctx.N;
    query.towardsViewer = ctx.wo();
    query.rho = rho;
    query.radius = std::max(t, 20.f * footprint) / (p * cfg.posSensitivity);
    return lookup(query, out);
}

float HdCacheGiSolver::error(const Query& query, const HdRecord& record,
                             float distanceSquared) const {
    const float a = std::max(0.f, 1.001f - dot(query.normal, record.normalDir()));
    const float b = std::max(0.f, 1.001f - dot(query.towardsViewer, record.towardsViewerDir()));
    const float viewWeight = 1.f - 0.5f * (record.rho + query.rho);
    return std::sqrt(a) * cfg.normalSensitivity + std::sqrt(distanceSquared) / query.radius +
           viewWeight * std::sqrt(b) * cfg.dirSensitivity;
}

int HdCacheGiSolver::lookup(const Query& query, Estimate& out) const {
    const float reach = query.radius * cfg.smoothing;
    const float invSmoothing = 1.f / cfg.smoothing;
    HdRecordTree::Neighbour near[MAX_INTERPOLATION];
    XYZ value;
    float transparency = 0.f, weights = 0.f;
    bool usable = false;
    {
        const std::shared_lock<std::shared_mutex> guard(lock);
        const int n = tree.findNearest(records.data(), query.position, reach * reach,
                                       cfg.interpolationCount, near);
        for (int i = 0; i < n; ++i) {
            const HdRecord& r = records[near[i].index];
            const float e = error(query, r, near[i].distanceSquared);
            const float w = 1.f - e * invSmoothing;
            if (w >= 1e-6f) {
                value += r.valueXyz() * w;
                transparency += r.transparency * w;
                weights += w;
            }
            usable |= e < 1.f;
        }
    }
    if (!usable || !(weights > 0.f)) return NO_RECORD;
    out.value = value / weights;
    out.transparency = transparency / weights;
    return INTERPOLATED;
}

// ---- Records -------------------------------------------------------------------------------

bool HdCacheGiSolver::createRecord(const ShadeContext& ctx, const Query& query,
                                   ShadeResult& result) const {
    // A record serves many points: its estimate takes gi.hdCache.ptSamples samples whatever the
    // share of the path that reached it.
    ShadeContext vertex = ctx;
    vertex.sampleMultiplier = cfg.recordSampleMultiplier;
    continuePath(vertex, ShadeContext::COMPUTING_CACHE_RECORD, result);
    HdRecord record{};
    store(result.total(), record.value);
    record.rho = query.rho;
    store(query.towardsViewer, record.towardsViewer);
    record.transparency = result.transparency;
    store(query.position, record.position);
    store(query.normal, record.normal);
    // A non-finite estimate (an overflowing emitter) would spoil every point around it.
    if (!finite(record)) return false;
    if (!addRecord(record)) return false;
    globalCounters.add(ctx.threadIndex, STAT_HD_RECORDS, 1);
    return true;
}

bool HdCacheGiSolver::addRecord(const HdRecord& record) const {
    const std::unique_lock<std::shared_mutex> guard(lock);
    if (records.size() >= cfg.maxRecords) return false;
    records.push(record);
    ++insertedSinceBuild;
    if (insertedSinceBuild >= REBUILD_INSERTS && 2 * insertedSinceBuild > records.size()) {
        tree.build(records.data(), records.size());
        insertedSinceBuild = 0;
    } else {
        tree.insert(records.data(), records.size() - 1);
    }
    count.store(records.size(), std::memory_order_release);
    return true;
}

HdRecord HdCacheGiSolver::record(int i) const {
    const std::shared_lock<std::shared_mutex> guard(lock);
    return records[i];
}

void HdCacheGiSolver::rebuildTree() const {
    const std::unique_lock<std::shared_mutex> guard(lock);
    tree.build(records.data(), records.size());
    insertedSinceBuild = 0;
}

std::size_t HdCacheGiSolver::getMemoryUsage() const {
    const std::shared_lock<std::shared_mutex> guard(lock);
    return sizeof(*this) + std::size_t(records.capacity()) * sizeof(HdRecord) + tree.memoryBytes();
}

// ---- Precomputation ------------------------------------------------------------------------

bool HdCacheGiSolver::stopRequested() const {
    return session.aborted() || (WorkerPool::instance && WorkerPool::instance->halted());
}

void HdCacheGiSolver::precomputeGi() {
    const Bucket region = session.region;
    const double paths = double(std::max<std::int64_t>(region.area(), 0)) * double(cfg.precompMult);
    const std::int64_t n = std::int64_t(std::min(paths, 9e18));
    if (n > 0) {
        if (FrameBuffer* fb = session.frameBuffer) fb->clear(region);
        WorkerPool* pool = WorkerPool::instance.get();
        if (!pool) {
            throw Exception::IllegalSettings(
                "the HD cache precomputation needs the library's render threads (call "
                "RivavoDizo::initLib)");
        }
        HdPrecompHandler::Job job(session, *this, HdPrecompHandler::MAX_DEPTH, n,
                                  globalRandomNext());
        job.runOn(*pool, 0);
    }
    rebuildTree();
    globalCounters.assign(STAT_HD_INTERPOLATIONS, 0);
    globalCounters.assign(STAT_HD_REJECTED, 0);
}

// ---- File ----------------------------------------------------------------------------------

void HdCacheGiSolver::save(FileWriter& file) const {
    const std::shared_lock<std::shared_mutex> guard(lock);
    const std::int32_t header[2] = {records.size(), records.capacity()};
    file.write(header, sizeof header);
    file.write(records.data(), std::size_t(records.size()) * sizeof(HdRecord));
    // Slots allocated but not used are written as zeros, so that a cache saves to the same bytes
    // every time.
    static const HdRecord ZEROS[64] = {};
    for (int left = records.capacity() - records.size(); left > 0; left -= 64) {
        file.write(ZEROS, std::size_t(std::min(left, 64)) * sizeof(HdRecord));
    }
}

void HdCacheGiSolver::load(FileReader& file) {
    // Every count is checked against the file's size before anything is allocated: a file of a
    // few bytes must not make the cache ask for gigabytes.
    const std::int64_t size = file.size();
    if (size < 0) refuse(file, "not a regular file: its size cannot be checked");
    std::int32_t header[2];
    if (file.read(header, sizeof header) != sizeof header) {
        refuse(file, "the file holds " + std::to_string(size) +
                         " bytes, less than its 8-byte header of two counts");
    }
    const std::int32_t used = header[0], allocated = header[1];
    if (used < 0 || allocated < 0 || used > allocated) {
        refuse(file, "the header's counts are not a record count of at most the slot count (" +
                         std::to_string(used) + " records in " + std::to_string(allocated) +
                         " slots)");
    }
    const std::int64_t expected = HEADER_BYTES + std::int64_t(allocated) * RECORD_BYTES;
    if (expected != size) {
        refuse(file, "the file holds " + std::to_string(size) + " bytes where " +
                         std::to_string(allocated) + " slots of 64 bytes and the header take " +
                         std::to_string(expected) +
                         " (cut short, or written with another record layout)");
    }
    Rarazo::Stack<HdRecord, int> loaded;
    loaded.reserve(allocated);
    loaded.resize(used);
    const std::size_t bytes = std::size_t(used) * sizeof(HdRecord);
    if (file.read(loaded.data(), bytes) != bytes) refuse(file, "the file ends inside a record");
    for (int i = 0; i < used; ++i) {
        if (!finite(loaded[i])) {
            refuse(file, "record " + std::to_string(i) + " holds a value that is not a number");
        }
    }
    {
        const std::unique_lock<std::shared_mutex> guard(lock);
        records.swap(loaded);
        tree.build(records.data(), records.size());
        insertedSinceBuild = 0;
        count.store(records.size(), std::memory_order_release);
    }
    globalCounters.add(0, STAT_HD_RECORDS, std::uint64_t(used));
}
