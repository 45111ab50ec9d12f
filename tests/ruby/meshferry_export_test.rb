# The export methods of Meshferry::MeshConverter in a real interpreter, over the engine double
# (which has no live-sync context to create) and the real export: argument errors, both forms of
# export_vxa, the progress copies and the refusal of a second export.
require "minitest/autorun"
require "tmpdir"
require "sketchup"
require "orva_scripts"
require "engine_double"
require "Meshferry"
require_relative "../../examples/demo/zip_entries"

MODELS = ENV.fetch("MESHFERRY_MODELS")
SAMPLE = File.join(MODELS, "sample.json")
M = Meshferry::MeshConverter
# Taken before any export of the process, whichever order the tests run in.
BEFORE_ANY_EXPORT = [M.get_export_progress, M.get_export_progress].freeze

class MeshferryExportTest < Minitest::Test
  PROTOTYPES = "    bool MeshConverter.export_vxa(SuCacheSettings const &settings)\n" \
               "    bool MeshConverter.export_vxa(std::string skp_file_path_u8, SuCacheSettings const &cache_settings)\n"

  def setup
    EngineDouble.reset
    @dir = Dir.mktmpdir("meshferry-export")
    assert Sketchup.open_file(SAMPLE)
  end

  def teardown
    FileUtils.remove_entry(@dir)
  end

  def settings(strategy = 1)
    s = Meshferry::SuCacheSettings.new
    s.out_file_path = File.join(@dir, "out.vxa")
    s.part_strategy = strategy
    s
  end

  def expected(position, type, value, method)
    "Expected argument #{position} of type #{type}, but got #{value}\n\tin SWIG method '#{method}'"
  end

  def overload(reason)
    "#{reason} for overloaded method 'MeshConverter.export_vxa'.\nPossible C/C++ prototypes are:\n#{PROTOTYPES}"
  end

  def test_argument_errors
    [
      [-> { M.export_vxa }, ArgumentError, overload("Wrong arguments")],
      [-> { M.export_vxa(SAMPLE, settings, 1) }, ArgumentError, overload("Wrong # of arguments")],
      [-> { M.export_vxa(1) }, ArgumentError, overload("Wrong arguments")],
      [-> { M.export_vxa(nil) }, ArgumentError,
       "invalid null reference " + expected(0, "SuCacheSettings const &", "NilClass nil", "MeshConverter::export_vxa")],
      [-> { M.export_vxa(nil, settings) }, TypeError,
       expected(0, "std::string", "NilClass nil", "MeshConverter::export_vxa")],
      [-> { M.async_export_vxa(nil) }, ArgumentError,
       "invalid null reference " +
       expected(0, "SuCacheSettings const &", "NilClass nil", "MeshConverter::async_export_vxa")],
      [-> { M.async_export_vxa(5) }, TypeError,
       expected(0, "SuCacheSettings const &", "Integer 5", "MeshConverter::async_export_vxa")],
      [-> { M.get_export_progress(1) }, ArgumentError, "wrong # of arguments(1 for 0)"],
    ].each do |call, error, text|
      raised = assert_raises(error) { call.call }
      assert_equal text, raised.message
    end
    refute EngineDouble.created?
  end

  def test_the_progress_before_any_export
    first, second = BEFORE_ANY_EXPORT
    assert_equal ["", 0, 0, ""], [first.stage, first.current, first.total, first.result]
    refute_same first, second
    second.stage = "changed"
    assert_equal "", first.stage
  end

  def test_both_forms

    before = EngineDouble.current_model
    selection = Sketchup.active_model.selection.to_a
    assert_equal true, M.export_vxa(SAMPLE, settings)
    assert_equal before, EngineDouble.current_model
    assert_equal selection, Sketchup.active_model.selection.to_a
    refute_includes ZipEntries.of(settings.out_file_path), "icon.png"
    assert_equal false, M.export_vxa(File.join(@dir, "missing.json"), settings)

    assert_equal true, M.export_vxa(settings(0))
    assert_equal Sketchup.active_model.skpdoc(true), EngineDouble.current_model
    assert_equal %w[icon.png scene.json triangles.bin], ZipEntries.of(settings.out_file_path).sort
    done = M.get_export_progress
    assert_equal ["", 0, "true"], [done.stage, done.total, done.result]
    refute EngineDouble.created?
  end

  def test_a_filesystem_error_is_a_runtime_error_with_its_text
    saved = ENV["TMPDIR"]
    ENV["TMPDIR"] = File.join(@dir, "missing")
    raised = assert_raises(RuntimeError) { M.export_vxa(settings) }
    assert_equal "temp_directory_path(): can't find temp directory", raised.message
    assert_equal "error: temp_directory_path(): can't find temp directory", M.get_export_progress.result
  ensure
    ENV["TMPDIR"] = saved
  end

  # No Ruby step runs before the strategy is checked, so nothing has to drain the task queue.
  def test_async_export_returns_at_once
    s = settings
    s.part_strategy = 7
    assert_equal true, M.async_export_vxa(s)
    deadline = Time.now + 60
    sleep 0.01 until M.get_export_progress.result == "false" || Time.now > deadline
    assert_equal "false", M.get_export_progress.result
  end
end
