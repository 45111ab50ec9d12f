# What Init_Meshferry defines, in the order the interpreter sees it: hooks in place before the
# extension loads record every class and method as it is defined.
require "minitest/autorun"

DEFINED = []

module RecordClasses
  def inherited(klass)
    DEFINED << [:class, klass.name] if klass.name.to_s.start_with?("Meshferry::", "SWIG::")
    super
  end
end
Class.prepend(RecordClasses)

module RecordMethods
  def method_added(name)
    DEFINED << [:method, self.name, name] if self.name.to_s.start_with?("Meshferry")
    super
  end

  def singleton_method_added(name)
    DEFINED << [:singleton, self.name, name] if self.name.to_s.start_with?("Meshferry")
    super
  end
end
Module.prepend(RecordMethods)

require "Meshferry"

class MeshferryInitTest < Minitest::Test
  VECTOR_METHODS = %i[initialize dup inspect to_a to_s slice each select delete_at __delete2__
                      reject! delete_if pop push << reject at [] []= shift unshift empty? size clear
                      swap get_allocator begin end rbegin rend erase front back assign resize insert
                      reserve capacity map_bang __delete__].freeze

  SINGLETONS = %i[run_mesh_sync_test is_live_on is_live_paused set_live on_new_scene on_pre_start
                  on_startup on_shutdown on_new_operation on_node_added on_node_modified
                  on_node_deleted on_mesh_modified on_material_modified on_layers_change on_sync
                  get_sync_state reset_edit_trans_cache on_path_changed on_commit on_undo on_redo
                  on_tick send_head_with_path_info RENDER_STATE_OK RENDER_STATE_CANCEL
                  RENDER_STATE_RENDERING RENDER_STATE_NOT_OPEN RENDER_STATE_WAIT
                  RENDER_STATE_MODEL_INVALID request_for_render_state set_metadata
                  send_metadata export_vxa async_export_vxa get_export_progress].freeze

  def defined_in(owner, kind = :method)
    DEFINED.select { |k, o, _| k == kind && o == owner }.map(&:last)
  end

  def test_classes_are_defined_in_order_after_the_support_module
    classes = DEFINED.select { |kind, _| kind == :class }.map { |_, name| name }
    ours = classes.select { |name| name.start_with?("Meshferry::") }
    assert_equal %w[GC_VALUE ConstIterator Iterator FloatVector IntVector SuCacheSettings
                    ExportProgress MeshConverter INativeToRuby].map { |n| "Meshferry::#{n}" }, ours
    swig = classes.take_while { |name| name.start_with?("SWIG::") }
    assert_equal "SWIG::Pointer", swig.first
    %w[SuCacheSettings ExportProgress MeshConverter INativeToRuby].each do |type|
      assert_includes swig, "SWIG::TYPE_p_#{type}"
      assert_equal SWIG::Pointer, SWIG.const_get("TYPE_p_#{type}").superclass
    end
  end

  def test_every_class_but_iterator_derives_from_object
    ours = Meshferry.constants.map { |c| Meshferry.const_get(c) }.grep(Class)
    ours.each do |klass|
      expected = klass == Meshferry::Iterator ? Meshferry::ConstIterator : Object
      assert_equal expected, klass.superclass, klass.name
    end
  end

  def test_vectors_are_enumerable_with_every_method
    %w[FloatVector IntVector].each do |name|
      klass = Meshferry.const_get(name)
      assert_includes klass.ancestors, Enumerable
      assert_equal VECTOR_METHODS.sort, defined_in("Meshferry::#{name}").sort, name
    end
  end

  def test_records_have_exactly_their_accessors_in_order
    assert_equal %i[initialize out_file_path= out_file_path export_vxa= export_vxa part_strategy=
                    part_strategy range= range], defined_in("Meshferry::SuCacheSettings")
    assert_equal %i[initialize stage= stage current= current total= total result],
                 defined_in("Meshferry::ExportProgress")
  end

  def test_mesh_converter_registers_its_singleton_methods_in_order
    assert_equal %i[initialize], defined_in("Meshferry::MeshConverter")
    assert_equal SINGLETONS, defined_in("Meshferry::MeshConverter", :singleton)
  end

  def test_disown_comes_between_mesh_converter_and_the_interface
    assert_equal %i[disown_INativeToRuby], defined_in("Meshferry", :singleton)
    disown = DEFINED.index([:singleton, "Meshferry", :disown_INativeToRuby])
    assert_operator disown, :>, DEFINED.index([:singleton, "Meshferry::MeshConverter", :send_metadata])
    assert_operator disown, :<, DEFINED.index([:class, "Meshferry::INativeToRuby"])
    assert_equal %i[initialize CallFromNative], defined_in("Meshferry::INativeToRuby")
  end

  def test_arities_are_variable_except_the_render_states
    SINGLETONS.each do |name|
      expected = name.start_with?("RENDER_STATE_") ? 0 : -1
      assert_equal expected, Meshferry::MeshConverter.method(name).arity, name
    end
    [Meshferry::SuCacheSettings, Meshferry::ExportProgress, Meshferry::INativeToRuby].each do |klass|
      klass.instance_methods(false).each do |name|
        assert_equal(-1, klass.instance_method(name).arity, "#{klass}##{name}")
      end
    end
    assert_equal(-1, Meshferry.method(:disown_INativeToRuby).arity)
  end

  def test_support_state_is_set_up
    assert_kind_of Hash, SWIG.instance_variable_get(:@__trackings__)
    refute_nil $swig_runtime_data_type_pointer4
    assert_raises(NameError) { eval("$swig_runtime_data_type_pointer4 = 1") }
  end
end
