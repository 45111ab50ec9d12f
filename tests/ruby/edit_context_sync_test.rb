# The live sync inside an open edit context: a correction that finds the edit-transform cache
# emptied by reset_edit_trans_cache has it refreshed by a main-thread task, which runs while
# on_sync waits, so the server gets the corrected transforms (not the host's reported ones after
# a 30 s timeout).
require "minitest/autorun"
require_relative "live_sync_support"

class EditContextSyncTest < Minitest::Test
  def test_on_sync_after_a_cache_reset_sends_corrected_transforms
    OrvaScripts.reset
    server = SceneServerProcess.new
    assert Sketchup.open_file(File.join(MODELS, "editing.json"))
    model = Sketchup.active_model
    outer, inner, side = [5100, 5110, 5120].map { |pid| model.find_entity_by_persistent_id(pid) }
    LiveSync.start(server)
    side_path, inner_path = LiveSync.path(outer, inner, side), LiveSync.path(outer, inner)
    before = server.next_update.transforms
    assert_equal [[100.0, 50.0, 5.0], [100.0, 50.0, 0.0]], [side_path, inner_path].map { |p| before.fetch(p).first(3) }

    M.reset_edit_trans_cache
    side.transform!(Geom::Transformation.translation([0, 0, 10]))
    M.on_node_modified(side.entityID)
    M.on_sync
    after = server.next_update.transforms
    assert_equal [100.0, 50.0, 15.0], after.fetch(side_path).first(3)
    assert_equal before.reject { |path, _| path == side_path }, after.reject { |path, _| path == side_path }
  ensure
    M.on_shutdown
    server&.stop
  end
end
