# Shared pieces of the live-sync tests: the production Meshferry beside the Sketchup module and the
# scripts' stand-in, a started orva-scene-server (ORVA_SCENE_SERVER names it) whose reports are
# read back, and Ruby's timer.
require "sketchup"
require "orva_scripts"
require "Meshferry"

MODELS = ENV.fetch("MESHFERRY_MODELS")
M = Meshferry::MeshConverter

def monotonic = Process.clock_gettime(Process::CLOCK_MONOTONIC)

# The server process. After each completed fence pair it prints what it holds: a header that
# tells how many messages the pair held, a line of counts, then one line per entity and asset.
class SceneServerProcess
  # transforms: path => [x, y, z, referenced mesh path]; meshes: paths; materials: id => name.
  Report = Struct.new(:messages, :transforms, :meshes, :materials)

  attr_reader :port

  def initialize
    @io = IO.popen([ENV.fetch("ORVA_SCENE_SERVER"), "--port", "0"], err: %i[child out])
    @lines = []
    @lock = Mutex.new
    @arrived = ConditionVariable.new
    @reader = Thread.new do
      @io.each_line { |line| @lock.synchronize { @lines << line.chomp; @arrived.signal } }
    ensure
      @lock.synchronize { @lines << nil; @arrived.signal }
    end
    @port = Integer(line(10)[/\Alistening on 127\.0\.0\.1:(\d+)\z/, 1])
  end

  # The next report of a fence pair that carried messages (the empty pairs of the handshake and
  # of the waits for the server are skipped).
  def next_update(seconds = 30)
    deadline = monotonic + seconds
    loop do
      report = next_report(deadline)
      return report if report.messages.positive?
    end
  end

  def stop
    Process.kill("TERM", @io.pid)
    @reader.join(10)
    @io.close
  end

  private

  def line(seconds, deadline = monotonic + seconds)
    @lock.synchronize do
      while @lines.empty?
        left = deadline - monotonic
        raise "orva-scene-server printed nothing for #{seconds.round} s" if left <= 0
        @arrived.wait(@lock, left)
      end
      @lines.shift or raise "orva-scene-server ended"
    end
  end

  def next_report(deadline)
    header = line(0, deadline) until header&.end_with?("the server holds:")
    report = Report.new(Integer(header[/ (\d+) messages inside\)/, 1]), {}, [], {})
    counts = line(0, deadline).match(/\A  (\d+) entities, (\d+) assets,/) or raise "no counts"
    (counts[1].to_i + counts[2].to_i).times do
      case line(0, deadline)
      when /\A  transform (\S+) \(id \d+\) at \(([^,]+), ([^,]+), ([^)]+)\)(?: -> (\S+))?\z/
        report.transforms[$1] = [$2.to_f, $3.to_f, $4.to_f, $5]
      when /\A  mesh (\S+) /
        report.meshes << $1
      when /\A  material (-?\d+) "(.*)"\z/
        report.materials[$1.to_i] = $2
      end
    end
    report
  end
end

module LiveSync
  # Ruby's timer on the main thread: on_tick until the block holds, at most `seconds`.
  def self.tick_until(seconds = 30)
    deadline = monotonic + seconds
    until yield
      raise "not done within #{seconds} s" if monotonic > deadline
      M.on_tick
      sleep 0.01
    end
  end

  def self.start_done?
    OrvaScripts.calls.any? { |name, *| name == "$orvaConverter_cmdImplement.on_start_done" }
  end

  # What the maker's scripts do when the user starts the live sync on the open model.
  def self.start(server)
    ENV["MESHFERRY_ORVA_PORT"] = server.port.to_s
    M.on_new_scene
    error = M.on_pre_start
    raise "handshake failed: #{error}" unless error.empty?
    M.set_live(true)
    M.on_startup
    tick_until { start_done? }
  end

  def self.path(*entities) = "/0/#{entities.map(&:entityID).join("/")}/Instance"
end
