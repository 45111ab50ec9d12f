# Shared pieces of the Facewalk tests: the extension loaded with the scripts' stand-in, and the
# calls that the plug-in and progress stand-ins record (JSON lines, see their headers).
require "json"
require "open3"
require "rbconfig"
require "socket"
require "tmpdir"
require "sketchup"
require "orva_scripts"

MODELS = ENV.fetch("MESHFERRY_MODELS")
SAMPLE = File.join(MODELS, "sample.json")

module FacewalkSupport
  def self.records(path)
    File.exist?(path) ? File.readlines(path).map { |line| JSON.parse(line) } : []
  end

  # Runs `code` in a new interpreter with the load path of this one (and this file required);
  # returns its standard output and error together, and its status.
  def self.run_child(code, environment = {})
    Open3.capture2e(environment, RbConfig.ruby, *$LOAD_PATH.first(3).flat_map { |dir| ["-I", dir] },
                    "-r", __FILE__, "-e", code)
  end
end

# The port prints on the process's standard output, which PortLog.start sends to a log file that
# the tests read; Ruby's $stdout (minitest's reports) stays on a copy of the original stream.
module PortLog
  # Loads the extension, enables the port on a free loopback port and returns that port.
  def self.start
    @path = File.join(Dir.mktmpdir("facewalk-port"), "stdout.log")
    ENV["FACEWALK_TEST_PORT"] = "0"
    ENV["FACEWALK_TIME_DATA"] = File.join(File.dirname(@path), "times")
    $stdout = STDOUT.dup
    STDOUT.reopen(@path, "a")
    STDOUT.sync = true
    require "Facewalk"
    Facewalk.enable_test_port
    Integer(wait_for(/^Listening on 127\.0\.0\.1:(\d+)$/)[1])
  end

  def self.text = File.binread(@path)

  # Waits for `count` matches of `pattern` in the log; the last match.
  def self.wait_for(pattern, count = 1)
    deadline = Time.now + 20
    loop do
      matches = text.to_enum(:scan, pattern).map { Regexp.last_match }
      return matches.last if matches.size >= count
      raise "no #{pattern.inspect} in the port's output:\n#{text}" if Time.now > deadline
      sleep 0.005
    end
  end
end

module PortClient
  def self.open(port)
    socket = UDPSocket.new
    socket.connect("127.0.0.1", port)
    socket
  end

  # The next datagram, or nil when none comes within `wait` seconds.
  def self.reply(socket, wait = 20)
    IO.select([socket], nil, nil, wait) ? socket.recv(64) : nil
  end
end

