# Facewalk's UDP test port from a loopback client (PortLog and PortClient in facewalk_support.rb).
# Cases that end the server run in an interpreter of their own.
require "minitest/autorun"
require_relative "facewalk_support"

# OpenScene's call, recorded with the scripts' calls.
Sketchup.singleton_class.prepend(Module.new do
  def open_file(path)
    OrvaScripts.record("Sketchup.open_file", path)
    super
  end
end)

class FacewalkPortTest < Minitest::Test
  PORT = PortLog.start

  def setup
    OrvaScripts.reset
    @client = PortClient.open(PORT)
  end

  def teardown
    @client.close
  end

  def ran(name) = OrvaScripts.calls.count { |c| c[0] == "$orvaConverter_cmdImplement.#{name}" }

  # Calls run_test until `done` holds.
  def run_until
    deadline = Time.now + 20
    until yield
      flunk "the command never reached run_test" if Time.now > deadline
      Facewalk.run_test
      sleep 0.001
    end
  end

  # The timing log's rows so far, the last one open.
  def csv_rows
    file = Dir[File.join(ENV["FACEWALK_TIME_DATA"], "*.csv")].first
    file ? File.read(file).split("\r\n", -1) : [""]
  end

  def test_start_sync_runs_start_replies_all_done_and_writes_a_row
    rows = csv_rows.size
    @client.send("StartSync", 0)
    run_until { ran("start") == 1 }
    assert_equal "All Done\0", PortClient.reply(@client)
    log = PortLog.wait_for(/^StartSyncTime:([0-9.e+-]+)$/)
    assert_operator Float(log[1]), :>=, 0
    assert_match(/\AStartSyncTime:, [0-9.e+-]+, \z/, csv_rows[-2])
    assert_operator csv_rows.size, :>, rows
  end

  def test_a_burst_of_three_runs_in_order_and_the_last_one_replies
    replies_before = PortLog.text.scan("Send All Done!").size
    @client.send("StopSync", 0)
    @client.send("SyncLight", 0)
    @client.send("SyncScenes", 0)
    run_until { ran("send_scenes") == 1 }
    names = OrvaScripts.calls.map(&:first).map { |n| n.delete_prefix("$orvaConverter_cmdImplement.") }
    assert_equal %w[stop view_switch view_switch send_scenes], names
    assert_equal [false, true], OrvaScripts.calls.select { |c| c[0].end_with?("view_switch") }.map(&:last)
    replies = PortLog.text.scan("Send All Done!").size - replies_before
    assert_includes 1..3, replies
    replies.times { assert_equal "All Done\0", PortClient.reply(@client) }
    assert_includes csv_rows[-2], "SyncScenesTime:, "
  end

  def test_open_scene_opens_the_utf8_path
    Dir.mktmpdir do |folder|
      path = File.join(folder, "模型 1.json")
      FileUtils.cp(File.join(MODELS, "editing.json"), path)
      @client.send("OpenScene:#{path}".b, 0)
      run_until { OrvaScripts.calls.any? }
      assert_equal [["Sketchup.open_file", path]], OrvaScripts.calls
      assert_equal Encoding::UTF_8, OrvaScripts.calls[0][1].encoding
      assert_equal "All Done\0", PortClient.reply(@client)
      assert Sketchup.active_model.valid?
    end
  end

  def test_malformed_texts_are_dropped_with_their_reason_and_no_reply
    before = PortLog.text.scan("Dropped command:").size
    ["StartSync:now", "OpenScene:/a\x01b", "OpenScene:/a\xFFb".b, "Bogus", "StartSync:",
     "StopSync\x00:now", "OpenScene:" + "p" * 502].each { |text| @client.send(text.b, 0) }
    PortLog.wait_for(/^Data: OpenScene:p{502}$/)
    PortLog.wait_for(/^Dropped command: /, before + 5)
    reasons = PortLog.text.scan(/^Dropped command: (.*)$/).flatten.drop(before)
    assert_equal ["argument for a command without one", "control byte in the argument",
                  "argument not valid UTF-8", "unknown command", "unknown command"], reasons
    # A text ends at its NUL; a datagram of 512 bytes has the longest argument there is.
    _, warning = capture_io { run_until { ran("stop") == 1 && OrvaScripts.calls.size == 2 } }
    assert_includes warning, "can't open the model file"
    assert_equal ["Sketchup.open_file", "p" * 502], OrvaScripts.calls.last
  end

  # A second enable_test_port changes nothing.
  def test_a_second_enable_is_ignored
    Facewalk.enable_test_port
    @client.send("StartSync", 0)
    run_until { ran("start") == 1 }
    assert_equal 1, PortLog.text.scan("Bind done").size
  end

  SERVER_END = <<~RUBY
    port = PortLog.start
    client = PortClient.open(port)
    client.send("StartSync", 0)
    PortLog.wait_for(/^Data: StartSync$/)
    client.send(ENV["LAST"] == "empty" ? "" : "x" * 513, 0)
    PortLog.wait_for(/^(socket exit|stop socket)/)
    # Loading the extension already called the scripts, so the command's own end line tells.
    20_000.times { Facewalk.run_test; break if PortLog.text.include?("Send All Done!"); sleep 0.001 }
    $stdout.puts PortLog.text
  RUBY

  def test_an_empty_or_over_long_datagram_ends_the_server
    { "empty" => "socket exit: \n", "long" => "stop socket : 90 \n" }.each do |last, line|
      output, status = FacewalkSupport.run_child(SERVER_END, "LAST" => last)
      assert status.success?, output
      assert_includes output, line
      # The queued command still runs; its reply finds the socket closed.
      assert_includes output, "StartSyncTime:"
      assert_includes output, "Send All Done!"
    end
  end
end
