/*
 * Gathers the lists of each kick into one pooled scene and queues it on the current output file,
 * which encodes and writes it on background tasks. Opening a file first finishes the one before,
 * and closing lets the queued frames drain before the end of the file is written.
 */
#include "exchange/SceneCacheWriter.h"

#include <memory>
#include <utility>

#include "exchange/SceneCacheTask.h"

namespace ms {

SceneCacheWriter::~SceneCacheWriter() { close(); }

bool SceneCacheWriter::open(const std::string& file_path, const SceneCacheOutputSettings& settings)
{
    // The old file is finished even when the new one then fails to open, which leaves no file
    // open.
    close();
    auto file = std::make_shared<SceneCacheOutputFile>(file_path, settings);
    if (!file->isValid())
        return false;
    m_file = std::move(file);
    return true;
}

bool SceneCacheWriter::close()
{
    if (!m_file)
        return true;
    wait();
    bool ok = m_file->finish();
    m_file.reset();
    return ok;
}

bool SceneCacheWriter::isExporting() { return m_file && m_file->isWriting(); }

void SceneCacheWriter::wait()
{
    if (m_file)
        m_file->wait();
}

void SceneCacheWriter::kick()
{
    if (m_file)
        write();
}

void SceneCacheWriter::write()
{
    if (on_prepare)
        on_prepare();
    // Materials, single assets or late assets alone make no frame; they stay in their lists for
    // the next kick.
    if (assets.empty() && transforms.empty() && geometries.empty())
        return;
    for (auto& e : transforms)
        e->setupDataFlags();
    for (auto& e : geometries)
        e->setupDataFlags();
    assignIds(transforms);
    assignIds(geometries);

    ScenePtr scene = makePooledScene();
    scene->settings = scene_settings;
    for (const AssetList* list : {&assets, &single_assets, &materials, &late_assets})
        scene->assets.insert(scene->assets.end(), list->begin(), list->end());
    scene->entities.insert(scene->entities.end(), transforms.begin(), transforms.end());
    scene->entities.insert(scene->entities.end(), geometries.begin(), geometries.end());

    // The callbacks are captured by copy, so replacing the members later does not affect a frame
    // already queued.
    m_file->write(scene, time,
                  [on_success = on_success, on_error = on_error, on_complete = on_complete](bool written) {
                      scene_cache::runGuarded(written ? on_success : on_error);
                      scene_cache::runGuarded(on_complete);
                  });
    clear();
}

} // namespace ms
