# The Meshferry module in a real interpreter beside the Sketchup module and the scripts' stand-in,
# over the engine double (engine_double.so): argument checks, conversions and error texts, the
# records, the interface, and what each MeshConverter method asks of the live-sync context.
require "minitest/autorun"
require "sketchup"
require "orva_scripts"
require "engine_double"
require "Meshferry"

MODELS = ENV.fetch("MESHFERRY_MODELS")
M = Meshferry::MeshConverter

class Implemented < Meshferry::INativeToRuby
  attr_reader :texts

  def CallFromNative(text)
    (@texts ||= []) << text
  end
end

class NotImplemented < Meshferry::INativeToRuby; end

class CallsSuper < Meshferry::INativeToRuby
  def CallFromNative(text)
    super
  end
end

class MeshferryTest < Minitest::Test
  def setup
    EngineDouble.reset
  end

  def expected(position, type, value, method)
    "Expected argument #{position} of type #{type}, but got #{value}\n\tin SWIG method '#{method}'"
  end

  def settings
    Meshferry::SuCacheSettings.new
  end

  def progress
    Meshferry::ExportProgress.new
  end

  def error_cases
    unmade = Meshferry::SuCacheSettings.allocate
    unmade_progress = Meshferry::ExportProgress.allocate
    unmade_interface = Implemented.allocate
    null_ref = "invalid null reference "
    [
      [-> { M.on_tick(1) }, ArgumentError, "wrong # of arguments(1 for 0)"],
      [-> { M.set_live }, ArgumentError, "wrong # of arguments(0 for 1)"],
      [-> { M.on_node_added(1) }, ArgumentError, "wrong # of arguments(1 for 2)"],
      [-> { M.new(1) }, ArgumentError, "wrong # of arguments(1 for 0)"],
      [-> { settings.range(1) }, ArgumentError, "wrong # of arguments(1 for 0)"],
      [-> { settings.send(:range=) }, ArgumentError, "wrong # of arguments(0 for 1)"],
      [-> { NotImplemented.new.CallFromNative }, ArgumentError, "wrong # of arguments(0 for 1)"],
      [-> { Meshferry.disown_INativeToRuby }, ArgumentError, "wrong # of arguments(0 for 1)"],
      [-> { M.set_live(nil) }, TypeError, expected(0, "bool", "NilClass nil", "MeshConverter::set_live")],
      [-> { M.set_live(1.0) }, TypeError, expected(0, "bool", "Float 1.0", "MeshConverter::set_live")],
      [-> { M.on_node_added("1", 1) }, TypeError,
       expected(0, "int64_t", 'String "1"', "MeshConverter::on_node_added")],
      [-> { M.on_node_added(1, 1.5) }, TypeError,
       expected(1, "int64_t", "Float 1.5", "MeshConverter::on_node_added")],
      [-> { M.on_node_modified("x") }, TypeError,
       expected(0, "int64_t", 'String "x"', "MeshConverter::on_node_modified")],
      [-> { M.on_node_deleted(nil) }, TypeError,
       expected(0, "int64_t", "NilClass nil", "MeshConverter::on_node_deleted")],
      [-> { M.on_mesh_modified(:id) }, TypeError,
       expected(0, "int64_t", "Symbol :id", "MeshConverter::on_mesh_modified")],
      [-> { M.on_material_modified([]) }, TypeError,
       expected(0, "int64_t", "Array []", "MeshConverter::on_material_modified")],
      [-> { M.set_metadata(nil) }, TypeError,
       expected(0, "std::string", "NilClass nil", "MeshConverter::set_metadata")],
      [-> { M.send_metadata(5) }, TypeError,
       expected(0, "std::string", "Integer 5", "MeshConverter::send_metadata")],
      [-> { settings.out_file_path = 5 }, TypeError,
       expected(1, "std::string const &", "Integer 5", "out_file_path")],
      [-> { settings.out_file_path = nil }, ArgumentError,
       null_ref + expected(1, "std::string const &", "NilClass nil", "out_file_path")],
      [-> { settings.export_vxa = nil }, TypeError, expected(1, "bool", "NilClass nil", "export_vxa")],
      [-> { settings.part_strategy = "1" }, TypeError, expected(1, "int", 'String "1"', "part_strategy")],
      [-> { settings.range = 1.0 }, TypeError, expected(1, "int", "Float 1.0", "range")],
      [-> { unmade.range }, "ObjectPreviouslyDeleted",
       expected(0, "SuCacheSettings *", "Meshferry::SuCacheSettings #{unmade.inspect[0, 30]}...", "range")],
      [-> { progress.stage = nil }, ArgumentError,
       null_ref + expected(1, "std::string const &", "NilClass nil", "stage")],
      [-> { progress.current = "1" }, TypeError, expected(1, "size_t", 'String "1"', "current")],
      [-> { progress.total = 1.0 }, TypeError, expected(1, "size_t", "Float 1.0", "total")],
      [-> { unmade_progress.total }, "ObjectPreviouslyDeleted",
       expected(0, "ExportProgress *", "Meshferry::ExportProgress #{unmade_progress.inspect[0, 30]}...", "total")],
      [-> { NotImplemented.new.CallFromNative(5) }, TypeError,
       expected(1, "std::string const &", "Integer 5", "CallFromNative")],
      [-> { NotImplemented.new.CallFromNative(nil) }, ArgumentError,
       null_ref + expected(1, "std::string const &", "NilClass nil", "CallFromNative")],
      [-> { Meshferry.disown_INativeToRuby(5) }, TypeError,
       expected(0, "INativeToRuby *", "Integer 5", "disown_INativeToRuby")],
      [-> { Meshferry.disown_INativeToRuby(unmade_interface) }, "ObjectPreviouslyDeleted",
       expected(0, "INativeToRuby *", "Implemented #{unmade_interface.inspect[0, 30]}...", "disown_INativeToRuby")],
      [-> { Meshferry::INativeToRuby.new }, NameError, "accessing abstract class or protected constructor"],
      [-> { NotImplemented.new.CallFromNative("x") }, RuntimeError,
       "SWIG director pure virtual method called INativeToRuby::CallFromNative"],
      [-> { CallsSuper.new.CallFromNative("x") }, RuntimeError,
       "SWIG director pure virtual method called INativeToRuby::CallFromNative"],
      [-> { M.on_node_modified("a" * 40) }, TypeError,
       expected(0, "int64_t", "String \"#{"a" * 29}...", "MeshConverter::on_node_modified")],
    ]
  end

  def test_bad_arguments_raise_the_expected_texts_and_leave_the_engine_untouched
    error_cases.each do |call, klass, message|
      error = assert_raises(Exception) { call.call }
      assert_equal [klass.to_s, message], [error.class.name, error.message]
      refute EngineDouble.created?, message
      assert_empty EngineDouble.calls, message
    end
  end

  def test_object_previously_deleted_is_a_top_level_runtime_error
    error = assert_raises(RuntimeError) { Meshferry::ExportProgress.allocate.stage }
    assert_equal Object.const_get(:ObjectPreviouslyDeleted), error.class
    assert_equal RuntimeError, error.class.superclass
  end

  def test_render_states_are_fixed_texts_without_setters_or_arguments
    { RENDER_STATE_OK: "OK", RENDER_STATE_CANCEL: "USER_CANCEL", RENDER_STATE_RENDERING: "RENDERING",
      RENDER_STATE_NOT_OPEN: "NOT_OPEN", RENDER_STATE_WAIT: "WAIT",
      RENDER_STATE_MODEL_INVALID: "MODEL_INVALID" }.each do |name, text|
      assert_equal text, M.public_send(name)
      refute_respond_to M, :"#{name}="
      error = assert_raises(ArgumentError) { M.public_send(name, 1) }
      assert_equal "wrong number of arguments (given 1, expected 0)", error.message
    end
    refute EngineDouble.created?
  end

  def test_integers_convert_as_on_the_host
    [[2**32, false], [2, true], [0, false], [false, false], [true, true], [2**62 - 1, true],
     [-(2**62) + 1, true], [2**33 + 2**32, false]].each do |value, live|
      M.set_live(value)
      assert_equal live, M.is_live_on, value.inspect
    end
    [2**62, -(2**62), 2**64].each do |value|
      error = assert_raises(TypeError) { M.set_live(value) }
      assert_match(/of type bool, but got Integer/, error.message)
    end

    s = settings
    [[2**32 + 1, 1], [2**31, -2**31], [-1, -1], [2**62 - 1, -1]].each do |value, read|
      s.part_strategy = value
      assert_equal read, s.part_strategy, value.inspect
    end
    assert_raises(TypeError) { s.range = 2**62 }

    p = progress
    [[-1, 4294967295], [2**32 + 5, 5], [2**40, 0], [-(2**62) + 1, 1]].each do |value, read|
      p.current = value
      assert_equal read, p.current, value.inspect
    end
    assert_raises(TypeError) { p.total = -(2**62) }

    EngineDouble.started = true
    [2**32 + 7, -1, 2**63 - 1, -(2**63)].each { |id| M.on_node_modified(id) }
    assert_equal ["onNodeModified(7)", "onNodeModified(-1)", "onNodeModified(-1)", "onNodeModified(0)"],
                 EngineDouble.calls
    [2**63, -(2**63) - 1].each do |id|
      assert_raises(TypeError) { M.on_node_modified(id) }
    end
  end

  def test_settings_have_the_record_defaults_and_keep_what_is_set
    s = settings
    assert_equal ["", true, 0, 0], [s.out_file_path, s.export_vxa, s.part_strategy, s.range]
    s.out_file_path = "C:/Models/Scène.vxa"
    s.export_vxa = false
    s.part_strategy = 2
    s.range = 1
    assert_equal ["C:/Models/Scène.vxa".b, false, 2, 1], [s.out_file_path, s.export_vxa, s.part_strategy, s.range]
    assert_equal Encoding::ASCII_8BIT, s.out_file_path.encoding
    s.export_vxa = 2
    assert_equal true, s.export_vxa
    assert_equal "_p_SuCacheSettings", s.instance_variable_get(:@__swigtype__)
  end

  def test_progress_starts_empty_and_keeps_what_is_set
    p = progress
    assert_equal ["", 0, 0], [p.stage, p.current, p.total]
    p.stage = "Collect Data".encode("UTF-16LE")
    p.current = 3
    p.total = 40
    assert_equal ["Collect Data".encode("UTF-16LE").b, 3, 40], [p.stage, p.current, p.total]
    assert_nil p.public_send(:total=, 41)
    assert_equal "_p_ExportProgress", p.instance_variable_get(:@__swigtype__)
  end

  def test_the_interface_calls_the_subclass_and_can_be_disowned
    object = Implemented.new
    object.CallFromNative("text")
    assert_equal ["text"], object.texts
    assert_nil Meshferry.disown_INativeToRuby(object)
    assert_nil Meshferry.disown_INativeToRuby(nil)
    assert_equal "_p_INativeToRuby", object.instance_variable_get(:@__swigtype__)
    assert_equal "_p_MeshConverter", M.new.instance_variable_get(:@__swigtype__)
  end

  # [call, started, expected calls, expected result]
  def forwarding_cases
    [
      [-> { M.run_mesh_sync_test }, false, [], nil],
      [-> { M.on_pre_start }, false, ["onPreStart()"], "reply"],
      [-> { M.on_startup }, false, ["onStartup()"], nil],
      [-> { M.on_shutdown }, true, ["onShutdown()"], nil],
      [-> { M.on_new_operation }, false, ["onNewOperation()"], nil],
      [-> { M.on_node_added(2**32 + 3, 99) }, true, ["onNodeModified(3)"], nil],
      [-> { M.on_node_added(3, 99) }, false, [], nil],
      [-> { M.on_node_modified(5) }, false, ["onNodeModified(5)"], nil],
      [-> { M.on_node_deleted(5) }, true, ["IncrementChangeCounter()"], nil],
      [-> { M.on_node_deleted(5) }, false, [], nil],
      [-> { M.on_mesh_modified(9) }, true, ["onMeshModified(9, false)"], nil],
      [-> { M.on_material_modified(4) }, true, ["onMaterialModified(4)"], nil],
      [-> { M.on_sync }, true, ["Update()", "main-thread task of the update"], nil],
      [-> { M.on_sync }, false, [], nil],
      [-> { M.on_path_changed }, true, ["onPathChanged()", "IncrementChangeCounter()"], nil],
      [-> { M.on_path_changed }, false, [], nil],
      [-> { M.on_tick }, false, ["onTick()"], nil],
      [-> { M.send_head_with_path_info }, false, ["SendFencePair()"], "reply"],
      [-> { M.request_for_render_state }, false, ["RequestRenderState()"], "reply"],
      [-> { M.set_metadata("meta") }, false, ['SetMetadata("meta")'], nil],
      [-> { M.send_metadata("meta") }, false, ['SendMetadata("meta")'], "reply"],
    ]
  end

  def test_context_methods_create_the_context_and_forward
    forwarding_cases.each_with_index do |(call, started, calls, result), i|
      EngineDouble.reset
      EngineDouble.started = started
      EngineDouble.reply = "reply"
      value = call.call
      result.nil? ? assert_nil(value, "case #{i}") : assert_equal(result, value, "case #{i}")
      assert EngineDouble.created?, "case #{i}"
      assert_equal calls, EngineDouble.calls, "case #{i}"
    end
  end

  def test_texts_come_back_as_bytes
    EngineDouble.reply = "Server is not working. [127.0.0.1:8080]"
    text = M.on_pre_start
    assert_equal "Server is not working. [127.0.0.1:8080]", text
    assert_equal Encoding::ASCII_8BIT, text.encoding
  end

  def test_flags_are_read_from_the_context
    refute M.is_live_paused
    assert_equal 0, M.get_sync_state
    EngineDouble.paused = true
    EngineDouble.updating = true
    assert M.is_live_paused
    assert_equal 1, M.get_sync_state
  end

  def test_context_free_methods_leave_the_context_uncreated
    [-> { M.reset_edit_trans_cache }, -> { M.on_commit }, -> { M.on_undo }, -> { M.on_redo },
     -> { M.on_layers_change([1, 2**40]) }].each do |call|
      assert_nil call.call
    end
    refute EngineDouble.created?
    assert_equal ["onLayersChange([1, 1099511627776])"], EngineDouble.calls
  end

  def test_layers_change_refuses_what_is_not_an_array
    [5, nil, { 1 => 2 }].each do |value|
      error = assert_raises(TypeError) { M.on_layers_change(value) }
      assert_equal "Expected an array", error.message
    end
  end

  def test_engine_exceptions_become_runtime_errors
    [-> { M.on_startup }, -> { M.on_pre_start }, -> { M.send_metadata("x" * 100) },
     -> { M.on_node_modified(1) }].each do |call|
      EngineDouble.failure = "Server is stopped."
      error = assert_raises(RuntimeError) { call.call }
      assert_equal "Server is stopped.", error.message
    end
    assert_equal "", M.on_pre_start
  end

  def test_new_scene_hands_the_active_model_to_the_readers_and_the_context
    assert Sketchup.open_file(File.join(MODELS, "sample.json"))
    assert_nil M.on_new_scene
    doc = Sketchup.active_model.skpdoc(true)
    assert_equal [doc, doc], [EngineDouble.model, EngineDouble.current_model]
  end

  def test_path_changes_refresh_the_edit_transform_cache_and_reset_empties_it
    assert Sketchup.open_file(File.join(MODELS, "editing.json"))
    model = Sketchup.active_model
    outer, inner = [5100, 5110].map { |pid| model.find_entity_by_persistent_id(pid).entityID }
    M.on_new_scene
    M.on_path_changed
    assert_equal [[outer, inner], 2], EngineDouble.edit_trans_cache.values_at(0, 2)
    model.active_path = [model.find_entity_by_persistent_id(5100)]
    M.on_path_changed
    assert_equal [[outer], 1], EngineDouble.edit_trans_cache.values_at(0, 2)

    EngineDouble.reset
    assert_nil M.reset_edit_trans_cache
    assert_equal [[], [], 0], EngineDouble.edit_trans_cache
    refute EngineDouble.created?
  end
end
