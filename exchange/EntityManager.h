#pragma once
// Change tracking of scene entities by path: which entities changed since the last successful send,
// in which order their paths first appeared, and which paths were removed.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/Parallel.h"
#include "platform/os/Task.h"
#include "scene/Entity.h"
#include "scene/Identifier.h"

namespace ms {

// The polymorphic root of the transform managers; owners may hold and destroy them through it.
class ITransformManager {
public:
    virtual ~ITransformManager() = default;
};

template <class Record>
class TransformManager : public ITransformManager {
public:
    ~TransformManager() override = default;

    // Registers the entity converted for its path in this pass; a null entity is ignored.
    virtual void add(std::shared_ptr<Entity> entity) = 0;
    // Keeps the path's record alive through the next eraseUntouched; unknown paths are ignored.
    virtual void touch(const std::string& path) = 0;
    // Erases every record that was neither added nor touched since the last clearDirtyFlags and
    // queues its identifier as deleted.
    virtual void eraseUntouched() = 0;
    // Erases every record and forgets queued deletions.
    virtual void clear() = 0;
    // When on, add flags known entities dirty even when their checksums did not change.
    virtual void setAlwaysMarkDirty(bool value) { m_always_mark_dirty = value; }

protected:
    bool m_always_mark_dirty = false;
};

struct EntityManagerRecord {
    std::shared_ptr<Entity> entity; // empty while a lookup created the record and no add filled it
    int32_t order = 0;              // given once, by the first add: 1, 2, 3, ...
    uint64_t checksum_trans = 0;    // at the last change
    uint64_t checksum_geom = 0;     // at the last change; 0 for non-geometry
    bool dirty_trans = false;
    bool dirty_geom = false;
    bool touched = false;
    os::Task checksum_task; // pending background checksum of a geometry
};

// A record as one send carried it: its checksums when the send was prepared.
struct NotedRecord {
    std::string path;
    uint64_t checksum_trans = 0;
    uint64_t checksum_geom = 0;
};

// What one send carries, noted while it is prepared, so that the clear after its success spares
// what changed while it was under way.
struct NotedChanges {
    std::vector<NotedRecord> records; // in path order
    std::vector<Identifier> deleted;  // the queued deletions, in queue order
};

class EntityManager : public TransformManager<EntityManagerRecord> {
public:
    using Record = EntityManagerRecord;

    EntityManager() = default;
    EntityManager(const EntityManager&) = delete;
    EntityManager& operator=(const EntityManager&) = delete;
    // Waits for every pending checksum task (a dropped task handle does not wait, and the tasks
    // write into the records); failures they stored are dropped.
    ~EntityManager() override;

    // Returns the path's record, created empty when missing, and takes the first queued deletion
    // of the path back. Thread-safe. The reference stays valid until the record is erased; its
    // flags and checksums may still be written by a pending checksum task (see waitRecord).
    Record& getRecord(const std::string& path);

    // Safe to call from many threads at once for different paths. A geometry's checksums are
    // computed on a task of the scheduler (os::Task); its flags are final only after waitRecord /
    // waitAll.
    void add(std::shared_ptr<Entity> entity) override;
    // touch, eraseUntouched, clear, clearDirtyFlags, waitAll and the visitors take no lock: the
    // owner calls them only while no add runs.
    void touch(const std::string& path) override;
    void eraseUntouched() override;
    void clear() override;

    // Lowers every record's flags and forgets queued deletions, after a successful send. Waits for
    // pending checksums first so that no task raises a flag behind it.
    void clearDirtyFlags();

    // Notes the checksums of every dirty record and the queued deletions, for a send prepared now.
    // Waits for pending checksums first.
    NotedChanges noteDirtyRecords();
    // After a successful send of `noted`: lowers the flags (and touched) only of the noted records
    // whose checksums are still the noted ones, and takes each noted deletion off the queue once.
    // A record changed since and a deletion queued since stay for the next send. Waits for pending
    // checksums first.
    void clearDirtyFlags(const NotedChanges& noted);

    // Waits for the record's pending checksum task and rethrows the failure it stored, if any. A
    // task that no scheduler thread has started yet runs here, on the calling thread.
    void waitRecord(Record& record);
    // waitRecord for every record, in path order.
    void waitAll();

    // Calls fn(path, record) for every record in path order, after waitAll, so that the visitor
    // always reads final flags.
    template <class Fn>
    void visitRecords(Fn&& fn)
    {
        waitAll();
        for (auto& [path, record] : m_records)
            fn(path, record);
    }

    // As visitRecords, with the records visited in parallel; fn must only change its own record.
    template <class Fn>
    void visitRecordsParallel(Fn&& fn)
    {
        waitAll();
        os::parallelForEach(m_records, [&fn](auto& entry) { fn(entry.first, entry.second); });
    }

    // Identifiers of the entities removed since the last clearDirtyFlags, for the next delete
    // message. Not guarded: read it only while no add runs.
    const std::vector<Identifier>& getDeleted() const { return m_deleted; }
    size_t recordCount() const { return m_records.size(); }

protected:
    // Erases the path's record after waiting for its checksum task; queues nothing. Returns
    // whether the path had a record. Not guarded: call only while no add runs.
    bool eraseRecord(const std::string& path);
    // Queues an identifier for the next delete message. Not guarded, as eraseRecord.
    void queueDeleted(Identifier identifier) { m_deleted.push_back(std::move(identifier)); }
    // Takes the first queued deletion of `name` back, as getRecord does for a record's own path
    // (for identifiers that derive from a path). Thread-safe.
    void takeBackDeleted(const std::string& name);

    // noteDirtyRecords, also noting the clean records for which include(path, record) is true.
    template <class Include>
    NotedChanges noteRecords(Include&& include)
    {
        NotedChanges noted;
        visitRecords([&](const std::string& path, Record& record) {
            if (record.dirty_trans || record.dirty_geom || include(path, std::as_const(record)))
                noted.records.push_back({path, record.checksum_trans, record.checksum_geom});
        });
        noted.deleted = m_deleted;
        return noted;
    }
    // clearDirtyFlags(noted), calling lowered(i, record) for each record whose flags it lowered,
    // i being its index in noted.records.
    template <class Lowered>
    void clearNoted(const NotedChanges& noted, Lowered&& lowered)
    {
        waitAll();
        for (size_t i = 0; i < noted.records.size(); ++i) {
            const NotedRecord& carried = noted.records[i];
            auto found = m_records.find(carried.path);
            if (found == m_records.end())
                continue;
            Record& record = found->second;
            if (record.checksum_trans != carried.checksum_trans ||
                record.checksum_geom != carried.checksum_geom)
                continue;
            record.dirty_trans = false;
            record.dirty_geom = false;
            record.touched = false;
            lowered(i, record);
        }
        forgetDeleted(noted.deleted);
    }

private:
    using RecordMap = std::map<std::string, Record>;

    Record& lookUp(const std::string& path);
    void takeBackLocked(const std::string& name);
    void forgetDeleted(const std::vector<Identifier>& sent);
    int32_t nextOrder() { return m_next_order.fetch_add(1, std::memory_order_relaxed) + 1; }
    void addGeometry(Record& record, const std::shared_ptr<Entity>& entity);
    void addNonGeometry(Record& record, const std::shared_ptr<Entity>& entity);
    static void waitQuietly(Record& record);

    std::mutex m_mutex; // guards the insertion into m_records and the edit of m_deleted in getRecord
    std::vector<Identifier> m_deleted;
    // Map nodes never move, so references to records survive insertions by other threads.
    RecordMap m_records;
    std::atomic<int32_t> m_next_order{0}; // last number handed out; clear does not reset it
    // Checksum tasks started since waitAll last went through every record; while 0 no record has
    // a pending task, so waitAll has nothing to wait for.
    std::atomic<size_t> m_started_tasks{0};
};

} // namespace ms
