# The whole live sync driven from Ruby as the maker's scripts drive it: the sample model synced to
# a started orva-scene-server, edits through the Sketchup module followed by their hooks and
# on_sync, and what the server holds after each step.
require "minitest/autorun"
require_relative "live_sync_support"

class LiveSyncTest < Minitest::Test
  def setup
    OrvaScripts.reset
    @server = SceneServerProcess.new
    assert Sketchup.open_file(File.join(MODELS, "sample.json"))
    @model = Sketchup.active_model
  end

  def teardown
    M.on_shutdown
    @server.stop
  end

  def find(name) = @model.entities.find { |e| e.respond_to?(:name) && e.name == name }

  def test_edits_reach_the_server
    assert_equal 0, M.get_sync_state
    refute M.is_live_on
    LiveSync.start(@server)
    assert M.is_live_on
    refute M.is_live_paused
    dining, shelf = find("Dining"), find("Shelf")
    other = @model.find_entity_by_persistent_id(7102)
    dining_path, shelf_path, other_path = LiveSync.path(dining), LiveSync.path(shelf), LiveSync.path(other)

    held = @server.next_update
    assert_equal [24.0, 24.0, 0.0], held.transforms.fetch(dining_path).first(3)
    assert_equal [150.0, 60.0, 0.0], held.transforms.fetch(other_path).first(3)
    shelf_mesh = held.transforms.fetch(shelf_path)[3]
    assert_includes held.meshes, shelf_mesh
    assert_equal({ 0 => "No Material", 5001 => "Wood", 5002 => "Glass", 5003 => "Red" },
                 held.materials.reject { |id, _| id == 7512 })

    # Without a change on_sync sends nothing: the next update the server reports is the move's.
    M.on_sync
    LiveSync.tick_until { true }

    dining.transform!(Geom::Transformation.translation([30, 0, 0]))
    M.on_node_modified(dining.entityID)
    M.on_sync
    held = @server.next_update
    assert_equal [54.0, 24.0, 0.0], held.transforms.fetch(dining_path).first(3)
    chairs = held.transforms.keys.grep(%r{\A#{dining_path.delete_suffix("/Instance")}/\d+/Instance\z})
    assert_equal [[34.0, 33.0, 0.0], [116.0, 33.0, 0.0]], chairs.map { |p| held.transforms[p].first(3) }.sort
    assert_equal [150.0, 60.0, 0.0], held.transforms.fetch(other_path).first(3)

    shelf.material = "Wood"
    M.on_node_modified(shelf.entityID)
    M.on_sync
    held = @server.next_update
    repainted = held.transforms.fetch(shelf_path)[3]
    refute_equal shelf_mesh, repainted
    assert_includes held.meshes, repainted

    other_id = other.entityID
    other.erase!
    M.on_node_deleted(other_id)
    M.on_sync
    held = @server.next_update
    assert_empty held.transforms.keys.grep(%r{\A#{other_path.delete_suffix("/Instance")}/})
    assert held.transforms.key?(dining_path)
  end
end
