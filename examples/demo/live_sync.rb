# The live sync driven from Ruby as the maker's scripts drive it, against a scene server that
# is already listening (MESHFERRY_ORVA_PORT names its port):
#   ruby -I build/ruby examples/demo/live_sync.rb examples/models/sample.json
# After each update that reaches the server it prints "step N: <what changed> (synced)"; the
# steps are the list STEPS below, each an edit through the Sketchup module followed by its hook and
# on_sync. A step that sends nothing to the server prints its own lines without "(synced)".
require "sketchup"
require "orva_scripts"
require "Meshferry"

M = Meshferry::MeshConverter
$stdout.sync = true

def now = Process.clock_gettime(Process::CLOCK_MONOTONIC)

# Ruby's timer on the main thread: on_tick until the block holds, at most `seconds`.
def tick_until(what, seconds = 30)
  deadline = now + seconds
  until yield
    abort "live_sync.rb: no #{what} within #{seconds} s" if now > deadline
    M.on_tick
    sleep 0.01
  end
end

def started_done? = OrvaScripts.calls.any? { |name, *| name == "$orvaConverter_cmdImplement.on_start_done" }

def entity(name) = Sketchup.active_model.entities.find { |e| e.respond_to?(:name) && e.name == name }

# [what the step does, the edit and its hook]
STEPS = [
  ["moved the \"Dining\" table 30 inches along x", lambda {
    table = entity("Dining")
    table.transform!(Geom::Transformation.translation([30, 0, 0]))
    M.on_node_modified(table.entityID)
  }],
  ["repainted the \"Shelf\" group with \"Wood\"", lambda {
    shelf = entity("Shelf")
    shelf.material = "Wood"
    M.on_node_modified(shelf.entityID)
  }],
  ["erased the other table", lambda {
    table = Sketchup.active_model.find_entity_by_persistent_id(7102)
    id = table.entityID
    table.erase!
    M.on_node_deleted(id)
  }],
].freeze

model_file = ARGV.fetch(0) { abort "usage: live_sync.rb <model file>" }
abort "live_sync.rb: cannot open #{model_file}" unless Sketchup.open_file(model_file)
M.on_new_scene
error = M.on_pre_start
abort "live_sync.rb: handshake failed: #{error}" unless error.empty?
M.set_live(true)
M.on_startup
tick_until("on_start_done") { started_done? }
puts "step 0: the whole model (synced)"

STEPS.each.with_index(1) do |(what, edit), n|
  edit.call
  M.on_sync
  M.on_tick
  puts "step #{n}: #{what} (synced)"
end

M.on_shutdown
puts "live sync shut down"
