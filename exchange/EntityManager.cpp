#include "exchange/EntityManager.h"

#include <algorithm>

#include "scene/Transform.h"

namespace ms {

namespace {

void setOrder(Entity& entity, int32_t order)
{
    // Every entity a scene holds is a transform; the order is the sender's sort key.
    if (auto* transform = dynamic_cast<Transform*>(&entity))
        transform->order = order;
}

} // namespace

EntityManager::~EntityManager()
{
    for (auto& entry : m_records)
        waitQuietly(entry.second);
}

EntityManager::Record& EntityManager::getRecord(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return lookUp(path);
}

EntityManager::Record& EntityManager::lookUp(const std::string& path)
{
    takeBackLocked(path);
    return m_records.try_emplace(path).first->second;
}

void EntityManager::takeBackDeleted(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    takeBackLocked(name);
}

void EntityManager::takeBackLocked(const std::string& name)
{
    auto queued = std::find_if(m_deleted.begin(), m_deleted.end(),
                               [&name](const Identifier& identifier) { return identifier.name == name; });
    if (queued != m_deleted.end())
        m_deleted.erase(queued);
}

void EntityManager::add(std::shared_ptr<Entity> entity)
{
    if (!entity)
        return;
    Record& record = getRecord(entity->path);
    record.touched = true;
    waitRecord(record);
    if (entity->isGeometry())
        addGeometry(record, entity);
    else
        addNonGeometry(record, entity);
    setOrder(*entity, record.order);
}

void EntityManager::addGeometry(Record& record, const std::shared_ptr<Entity>& entity)
{
    bool known = record.entity != nullptr;
    record.entity = entity;
    if (known) {
        // The flag is read now: the task must not see a later setAlwaysMarkDirty.
        bool always = m_always_mark_dirty;
        m_started_tasks.fetch_add(1, std::memory_order_relaxed);
        record.checksum_task = os::Task([&record, entity, always] {
            uint64_t trans = entity->checksumTrans();
            uint64_t geom = entity->checksumGeom();
            if (geom != record.checksum_geom) {
                // The geometry send carries the transform, so only the geometry is flagged.
                record.dirty_geom = true;
                record.checksum_trans = trans;
                record.checksum_geom = geom;
            } else if (always) {
                record.dirty_geom = true;
            } else if (trans != record.checksum_trans) {
                record.dirty_trans = true;
                record.checksum_trans = trans;
            }
        });
    } else {
        record.order = nextOrder();
        record.dirty_geom = true;
        m_started_tasks.fetch_add(1, std::memory_order_relaxed);
        record.checksum_task = os::Task([&record, entity] {
            record.checksum_trans = entity->checksumTrans();
            record.checksum_geom = entity->checksumGeom();
        });
    }
}

void EntityManager::addNonGeometry(Record& record, const std::shared_ptr<Entity>& entity)
{
    bool known = record.entity != nullptr;
    record.entity = entity;
    uint64_t trans = entity->checksumTrans();
    if (!known) {
        record.order = nextOrder();
        record.dirty_trans = true;
        record.checksum_trans = trans;
    } else if (trans != record.checksum_trans) {
        record.checksum_trans = trans;
        record.dirty_trans = true;
    } else if (m_always_mark_dirty) {
        record.dirty_trans = true;
    }
    record.checksum_geom = 0;
    record.dirty_geom = false;
}

void EntityManager::touch(const std::string& path)
{
    auto found = m_records.find(path);
    if (found != m_records.end())
        found->second.touched = true;
}

void EntityManager::eraseUntouched()
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        Record& record = it->second;
        if (record.touched) {
            ++it;
            continue;
        }
        waitQuietly(record);
        // A record that only a lookup created has no entity; its path is still queued, because
        // that lookup may have taken an earlier deletion of the path back out of the list.
        if (record.entity)
            m_deleted.push_back(record.entity->getIdentifier());
        else
            m_deleted.push_back(Identifier{it->first, -1});
        it = m_records.erase(it);
    }
}

void EntityManager::clear()
{
    waitAll();
    m_records.clear();
    m_deleted.clear();
}

void EntityManager::clearDirtyFlags()
{
    waitAll();
    for (auto& entry : m_records) {
        Record& record = entry.second;
        record.dirty_trans = false;
        record.dirty_geom = false;
        record.touched = false;
    }
    m_deleted.clear();
}

NotedChanges EntityManager::noteDirtyRecords()
{
    return noteRecords([](const std::string&, const Record&) { return false; });
}

void EntityManager::clearDirtyFlags(const NotedChanges& noted)
{
    clearNoted(noted, [](size_t, Record&) {});
}

void EntityManager::forgetDeleted(const std::vector<Identifier>& sent)
{
    // Each sent identifier takes its first queued match with it, in one pass over the queue.
    std::map<std::pair<std::string, int32_t>, size_t> unmatched;
    for (const Identifier& identifier : sent)
        ++unmatched[{identifier.name, identifier.id}];
    std::erase_if(m_deleted, [&unmatched](const Identifier& identifier) {
        auto found = unmatched.find({identifier.name, identifier.id});
        if (found == unmatched.end() || found->second == 0)
            return false;
        --found->second;
        return true;
    });
}

void EntityManager::waitRecord(Record& record) { record.checksum_task.get(); }

void EntityManager::waitAll()
{
    // Adds do not run meanwhile, so no task starts during the pass; a pass that a stored failure
    // ends keeps the count, and the next waitAll goes through every record again.
    if (m_started_tasks.load(std::memory_order_relaxed) == 0)
        return;
    for (auto& entry : m_records)
        waitRecord(entry.second);
    m_started_tasks.store(0, std::memory_order_relaxed);
}

void EntityManager::waitQuietly(Record& record) { record.checksum_task.wait(); }

bool EntityManager::eraseRecord(const std::string& path)
{
    auto found = m_records.find(path);
    if (found == m_records.end())
        return false;
    waitQuietly(found->second);
    m_records.erase(found);
    return true;
}

} // namespace ms
