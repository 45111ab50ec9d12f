# The Sketchup Ruby module in a real interpreter, checked against the C API through a second
# extension (SketchupProbe) that shares the model.
require "minitest/autorun"
require "tmpdir"
require "sketchup"
require "sketchup_probe"

MODELS = ENV.fetch("MESHFERRY_MODELS")
SAMPLE = File.join(MODELS, "sample.json")
NO_DATA = 9

class SketchupModuleTest < Minitest::Test
  def setup
    assert Sketchup.open_file(SAMPLE), "the sample model opens"
    @model = Sketchup.active_model
  end

  # Entities of the sample model by persistent id.
  def entity(pid)
    @model.find_entity_by_persistent_id(pid) or flunk("no entity #{pid}")
  end

  def ids(entities)
    entities.map(&:entityID)
  end

  def pids(entities)
    entities.map(&:persistent_id)
  end

  def entity_ids(*pids)
    pids.map { |pid| entity(pid).entityID }
  end

  def test_skpdoc_names_the_model_that_the_c_api_reports_as_active
    doc = @model.skpdoc(true)
    assert_kind_of Integer, doc
    assert_equal doc, SketchupProbe.active_model
    assert_equal doc, SketchupProbe.model_from_existing(doc)
    assert_equal 1, SketchupProbe.root_face_count(doc)
    assert_nil SketchupProbe.model_from_existing(doc + 8)
  end

  def test_opening_another_file_closes_the_model_the_module_opened
    old = @model.skpdoc(true)
    assert Sketchup.open_file(File.join(MODELS, "editing.json"))
    refute_equal old, Sketchup.active_model.skpdoc(true)
    assert_nil SketchupProbe.model_from_existing(old)
    refute @model.valid?
    assert_raises(TypeError) { @model.entities }
    assert_equal Sketchup.active_model.skpdoc(true), SketchupProbe.active_model
  end

  def test_a_bad_file_is_refused_with_a_warning_and_the_model_stays
    doc = @model.skpdoc(true)
    _, err = capture_io { refute Sketchup.open_file(File.join(MODELS, "no-such-model.json")) }
    assert_match(/Sketchup.open_file: .*no-such-model.json: can't open the model file/, err)
    assert_equal doc, Sketchup.active_model.skpdoc(true)
  end

  def test_version_number_is_settable
    saved = Sketchup.version_number
    Sketchup.version_number = 2100000000
    assert_equal 2100000000, Sketchup.version_number
  ensure
    Sketchup.version_number = saved
  end

  def test_selection_counts_indexes_lists_adds_and_clears
    selection = @model.selection
    assert_equal 1, selection.count
    assert_equal entity(7101).entityID, selection.at(0).entityID
    assert_equal [7101], pids(selection.to_a)
    assert_nil selection.at(1)
    assert_equal entity_ids(7101), SketchupProbe.selection_ids(@model.skpdoc(true))

    saved = selection.to_a
    selection.clear
    assert_equal 0, selection.count
    assert_empty SketchupProbe.selection_ids(@model.skpdoc(true))

    selection.add(entity(7401), entity(7201))
    assert_equal 3, selection.add(saved)
    assert_equal 3, selection.add(entity(7101)), "an entity is selected once"
    assert_equal entity_ids(7401, 7201, 7101), SketchupProbe.selection_ids(@model.skpdoc(true))
    assert selection.include?(entity(7201))
  end

  def test_active_path_opens_and_closes_editing_contexts
    assert_nil @model.active_path
    assert_equal NO_DATA, SketchupProbe.active_path_ids(@model.skpdoc(true))
    assert @model.edit_transform.identity?

    shelf = entity(7201)
    box = entity(7202)
    @model.active_path = [shelf, box]
    assert_equal [7201, 7202], pids(@model.active_path)
    assert_equal entity_ids(7201, 7202), SketchupProbe.active_path_ids(@model.skpdoc(true))
    # The default edit transform is the world transform of the innermost open context.
    assert_equal [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 200.0, 0.0, 40.0, 1.0],
                 @model.edit_transform.to_a
    assert_equal box.entities, @model.active_entities

    assert_raises(ArgumentError) { @model.active_path = [box] }
    assert_equal [7201, 7202], pids(@model.active_path), "a refused path changes nothing"

    @model.active_path = nil
    assert_nil @model.active_path
    assert_equal NO_DATA, SketchupProbe.active_path_ids(@model.skpdoc(true))
  end

  def test_instance_path_gives_the_persistent_id_text_that_the_c_api_resolves
    path = Sketchup::InstancePath.new([entity(7101), entity(7001)])
    assert_equal "7101.7001", path.persistent_id_path
    assert path.valid?
    assert_equal entity_ids(7101, 7001), SketchupProbe.path_by_pid(@model.skpdoc(true), path.persistent_id_path)

    @model.active_path = [entity(7201), entity(7202)]
    assert_equal "7201.7202", Sketchup::InstancePath.new(@model.active_path).persistent_id_path

    empty = Sketchup::InstancePath.new([])
    assert_equal "", empty.persistent_id_path
    assert_equal NO_DATA, SketchupProbe.path_by_pid(@model.skpdoc(true), empty.persistent_id_path)
    assert_raises(ArgumentError) { Sketchup::InstancePath.new(nil) }
    refute Sketchup::InstancePath.new([entity(7202)]).valid?
    assert_equal "", Sketchup::InstancePath.allocate.persistent_id_path
  end

  def test_save_thumbnail_writes_a_png_that_decodes
    Dir.mktmpdir do |dir|
      file = File.join(dir, "icon.png")
      assert @model.save_thumbnail(file)
      width, height, rgba = SketchupProbe.decode_png(file)
      assert_equal [128, 128], [width, height]
      assert_equal 128 * 128 * 4, rgba.bytesize
      refute_equal "\xFF".b * rgba.bytesize, rgba, "the model is drawn"
      refute @model.save_thumbnail(File.join(dir, "missing-folder", "icon.png"))
    end
  end

  def test_entities_carry_ids_persistent_ids_and_definitions
    chair = entity(7301)
    assert_kind_of Sketchup::ComponentInstance, chair
    assert_equal chair, @model.find_entity_by_id(chair.entityID)
    assert_equal 6001, chair.definition.persistent_id
    assert_equal "Chair", chair.definition.name
    assert_equal 5, chair.definition.count_used_instances, "two in each table, one at the root"
    assert_equal 3, chair.definition.count_instances
    assert_equal "Hidden", chair.layer.name
    refute chair.layer.visible?

    shelf = entity(7201)
    assert_kind_of Sketchup::Group, shelf
    assert shelf.definition.group?
    assert_equal [shelf], shelf.definition.instances
    assert_equal [7202], pids(shelf.entities.grep(Sketchup::Group))

    image = entity(7401)
    assert_kind_of Sketchup::Image, image
    assert image.definition.image?
    assert_equal [image], image.definition.instances
    assert_equal "C:\\pics\\poster.png", image.path
    assert_equal "Furniture", @model.layers["Chairs"].folder.name
  end

  def test_editing_calls_change_the_model_that_the_c_api_reads
    doc = @model.skpdoc(true)
    chair = entity(7101)
    chair.transformation = Geom::Transformation.translation([1, 2, 3])
    assert_equal [1.0, 2.0, 3.0], chair.transformation.origin
    chair.transform!(Geom::Transformation.translation([10, 0, 0]))
    assert_equal [11.0, 2.0, 3.0], chair.transformation.origin

    chair.hidden = true
    assert chair.hidden?
    chair.visible = true
    refute chair.hidden?

    hidden = @model.layers["Hidden"]
    refute hidden.visible?
    hidden.visible = true
    assert hidden.visible?
    chair.layer = hidden
    assert_equal "Hidden", chair.layer.name
    chair.layer = nil
    assert_equal "Layer0", chair.layer.name

    red = @model.materials["Red"]
    red.color = [1, 2, 3]
    red.alpha = 0.5
    assert_equal [1, 2, 3, 255], red.color
    assert_in_delta 0.5, red.alpha
    chair.material = "Glass"
    assert_equal "Glass", chair.material.name
    assert_raises(ArgumentError) { chair.material = "Gold" }
    wood = @model.materials["Wood"]
    wood.color = [9, 9, 9]
    assert_equal "C:\\textures\\wood.png", wood.texture, "a colour change keeps the texture"

    definition = chair.definition
    refute definition.behavior.always_face_camera?
    definition.behavior.always_face_camera = true
    assert definition.behavior.always_face_camera?
    guid = definition.guid
    face = definition.entities.add_face([0, 0, 0], [1, 0, 0], [0, 1, 0])
    refute_equal guid, definition.guid, "the definition's GUID follows its contents"

    ground = @model.entities.add_face([[0, 0, 1], [5, 0, 1], [5, 5, 1]])
    assert_equal 2, SketchupProbe.root_face_count(doc)
    ground.erase!
    assert_equal 1, SketchupProbe.root_face_count(doc)
    refute ground.valid?
    assert_raises(TypeError) { ground.entityID }

    group = @model.entities.add_group
    instance = group.entities.add_instance(definition, Geom::Transformation.new([4, 5, 6]))
    assert_equal definition, instance.definition
    assert_equal [4.0, 5.0, 6.0], instance.transformation.origin
    @model.active_path = [group]
    assert_equal [group.entityID], SketchupProbe.active_path_ids(doc)
    face.erase!
    assert face.deleted?
  end

  def test_the_editing_sample_opens_with_its_active_path_and_selection
    assert Sketchup.open_file(File.join(MODELS, "editing.json"))
    @model = Sketchup.active_model
    assert_equal [5100, 5110], pids(@model.active_path)
    assert_equal entity_ids(5100, 5110), SketchupProbe.active_path_ids(@model.skpdoc(true))
    assert_equal [5120], pids(@model.selection.to_a)
    assert_equal [5120, 5121], pids(@model.active_entities.to_a).sort
  end

  def test_wrong_arguments_raise_ruby_errors
    chair = entity(7301)
    cases = {
      -> { chair.material = 5 } => TypeError,
      -> { chair.layer = "No such tag" } => ArgumentError,
      -> { @model.selection.add(5) } => TypeError,
      -> { @model.active_path = [5] } => TypeError,
      -> { @model.active_path = "path" } => TypeError,
      -> { @model.entities.add_face([0, 0, 0], [1, 0, 0]) } => ArgumentError,
      -> { @model.entities.add_face([0, 0], [1, 0, 0], [0, 1, 0]) } => TypeError,
      -> { @model.entities.add_instance(chair, Geom::Transformation.new) } => TypeError,
      -> { @model.entities.add_instance(entity(7201).definition, [0, 0, 0]) } => ArgumentError,
      -> { chair.transformation = [1, 2] } => TypeError,
      -> { @model.materials["Red"].color = [0, 300, 0] } => ArgumentError,
      -> { @model.layers["Layer0"].name = "Other" } => ArgumentError,
      -> { Sketchup.open_file(nil) } => TypeError,
      -> { Sketchup::InstancePath.new("7101") } => TypeError,
      -> { Sketchup::Model.new } => TypeError,
      -> { chair.dup } => TypeError,
    }
    cases.each { |call, error| assert_raises(error) { call.call } }
    assert chair.valid?, "nothing was harmed"
  end

  def test_transformations_compose_apply_the_right_operand_first
    move = Geom::Transformation.translation([10, 0, 0])
    turn = Geom::Transformation.rotation([0, 0, 0], [0, 0, 1], Math::PI / 2)
    both = move * turn
    assert_in_delta 10.0, both.origin[0]
    assert_equal 16, both.to_a.size
    assert (both * both.inverse).identity? || (both * both.inverse) == Geom::Transformation.new
    assert_raises(TypeError) { Geom::Transformation.new([1, 2]) }
    assert_raises(ArgumentError) { Geom::Transformation.new(Array.new(16, 0.0)).inverse }
  end

  # Leaving an each early (find breaks out of it, a block raises) leaves later calls working; under
  # AddressSanitizer a jump over the collection's frame left poisoned red zones on the stack.
  def test_leaving_an_each_early_keeps_later_calls_working
    30.times do
      first = @model.entities.find { |e| e.respond_to?(:name) }
      refute_nil first
      assert_raises(RuntimeError) { @model.entities.each { raise "out" } }
      assert_equal ids(@model.entities.to_a), @model.entities.map(&:entityID)
      assert_equal ids(@model.selection.to_a), @model.selection.map(&:entityID)
    end
  end
end
