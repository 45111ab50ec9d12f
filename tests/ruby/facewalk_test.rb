# Facewalk's walk in a real interpreter: the sample model pushed into the plug-in stand-in, with
# the scripts' stand-in answering the Ruby calls.
require "minitest/autorun"
require_relative "facewalk_support"
require "Facewalk"

class FacewalkWalkTest < Minitest::Test
  MODEL_POINTER = 77

  def setup
    OrvaScripts.reset
    @folder = Dir.mktmpdir("facewalk")
    ENV["MESHFERRY_FACEWALK_PLUGIN_CALLS"] = File.join(@folder, "plugin.jsonl")
    ENV["MESHFERRY_PROGRESS_CALLS"] = File.join(@folder, "progress.jsonl")
    OrvaScripts.texture_root = @folder
    assert Sketchup.open_file(SAMPLE)
    @model = Sketchup.active_model
    $orvaConverter_modelPtr = MODEL_POINTER
  end

  def teardown
    Sketchup.version_number = 2400000000
    FileUtils.remove_entry(@folder)
  end

  def walk
    result = Facewalk.processEntitiesC
    assert_equal "succeed to processEntities in C", result
    assert_equal Encoding::UTF_8, result.encoding
  end

  def plugin_calls = FacewalkSupport.records(ENV["MESHFERRY_FACEWALK_PLUGIN_CALLS"])
  def progress_calls = FacewalkSupport.records(ENV["MESHFERRY_PROGRESS_CALLS"])

  # The plug-in calls in short: the call's name with its node or material name.
  def summary
    plugin_calls.map do |c|
      case c["call"]
      when "OrvaDuplicateNode" then "dup #{c["existing"]} #{c["name"]}"
      when "MaxAddTriangles" then "tri #{c["material"]}"
      when "AddMaterial" then "mat #{c["name"]}"
      when "OrvaBeginNode" then "begin #{c["name"]}"
      when "OrvaDeleteNode" then "delete #{c["name"]}"
      when "OrvaEndNode" then "end"
      else c["call"]
      end
    end
  end

  def node(name) = plugin_calls.find { |c| c["call"] == "OrvaBeginNode" && c["name"] == name }
  def entity(pid) = @model.find_entity_by_persistent_id(pid)
  def announced = OrvaScripts.calls.select { |c| c[0] == "OrvaInfoTrans.add_material_to_map_C" }.map { |c| c[1] }
  def material_id(name) = @model.materials[name].entityID

  # The sample, in walk order: the root's faces and image, the shelf group and the group in it,
  # the two tables with their chairs (the second table's chairs are copies of the first's), the
  # chair on the hidden tag (nothing) and the lamp (a light: nothing).
  SAMPLE_CALLS = [
    "SetGenMatInstances",
    "delete 0/", "begin 0/", "tri ", "end",
    "delete 0/7401", "begin 0/7401", "mat poster.png", "tri poster.png", "end",
    "delete 0/7201/", "begin 0/7201/", "tri Glass", "end",
    "delete 0/7201/7202/", "begin 0/7201/7202/", "tri Red", "end",
    "delete 0/7101/", "begin 0/7101/", "tri Wood", "end",
    "delete 0/7101/7001/", "begin 0/7101/7001/", "tri Wood", "tri ", "end",
    "delete 0/7101/7002/", "begin 0/7101/7002/", "tri Wood", "tri ", "end",
    "delete 0/7102/", "begin 0/7102/", "tri Wood", "end",
    "delete 0/7102/7001/", "dup 0/7101/7001/ 0/7102/7001/",
    "delete 0/7102/7002/", "dup 0/7101/7002/ 0/7102/7002/"
  ].freeze
  SAMPLE_NODES = %w[0/ 0/7401 0/7201/ 0/7201/7202/ 0/7101/ 0/7101/7001/ 0/7101/7002/ 0/7102/
                    0/7102/7001/ 0/7102/7002/].freeze

  def test_the_sample_goes_to_the_plugin_in_walk_order
    walk
    assert_equal SAMPLE_CALLS, summary
    assert(plugin_calls.all? { |c| c["model"] == MODEL_POINTER })
    assert_equal SAMPLE_NODES.sort, $orvaConverter_newElementsTree.keys.sort
    assert($orvaConverter_newElementsTree.all? { |k, v| v == 0 && k.encoding == Encoding::UTF_8 })
    duplicate = plugin_calls.find { |c| c["call"] == "OrvaDuplicateNode" }
    assert_equal duplicate["name"], duplicate["name2"]
    # Every material first, in the model's order; then each face material that the Ruby side
    # does not know yet, at every face.
    listed = %w[Wood Glass Red].map { |name| material_id(name) }
    assert_equal listed + [material_id("Glass"), material_id("Red")] + [material_id("Wood")] * 4,
                 announced
  end

  def test_known_materials_are_not_announced_again_by_their_utf8_names
    @model.materials["Wood"].name = "木材"
    $orvaConverter_material_map = { "木材" => 1, "Glass" => 1 }
    walk
    assert_includes summary, "tri 木材"
    assert_equal %w[木材 Glass Red].map { |name| material_id(name) } + [material_id("Red")], announced
  end

  # The face count of the sample's walk is 15 (the hidden chair's faces count, the lamp's not).
  FACE_PROGRESS = { 0 => [], 15 => [6, 12, 18, 24, 36, 48, 54, 66, 78, 90],
                    10 => [9, 18, 27, 36, 54, 72, 81, 90, 90, 90] }.freeze

  def test_progress_texts_for_materials_and_faces
    FACE_PROGRESS.each do |faces, percents|
      File.delete(ENV["MESHFERRY_PROGRESS_CALLS"]) if File.exist?(ENV["MESHFERRY_PROGRESS_CALLS"])
      $orvaConverter_faceNumber = faces
      walk
      texts = [[0, "#{" " * 7}Exporting materials - 33%"], [0, "#{" " * 7}Exporting materials - 66%"]] +
              percents.map { |p| [p, "#{" " * (p < 10 ? 43 : 41)}#{p}%"] }
      assert_equal texts, progress_calls.map { |c| [c["value"], c["text"]] }, "face count #{faces}"
      assert(progress_calls.all? { |c| c["total"] == 100 })
    end
  end

  def test_nine_spaces_lead_a_material_percentage_below_ten
    12.times { |i| @model.materials.add("Extra #{i}") }
    walk
    texts = progress_calls.map { |c| c["text"] }
    assert_includes texts, "#{" " * 9}Exporting materials - 6%"
    assert_includes texts, "#{" " * 7}Exporting materials - 13%"
  end

  def test_node_matrices_and_positions_are_in_centimetres_with_the_first_axes_exchanged
    walk
    assert_equal [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 508, 101.6, 1].map(&:to_f),
                 node("0/7201/7202/")["matrix"].map { |v| v.round(4) }
    # The second table is turned by 90 degrees and stands at (150, 60, 0).
    assert_equal [0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 152.4, 381, 0, 1].map(&:to_f),
                 node("0/7102/")["matrix"].map { |v| v.round(4) }
    shelf = plugin_calls.find { |c| c["call"] == "MaxAddTriangles" && c["material"] == "Glass" }
    assert_equal 2, shelf["count"]
    corners = shelf["positions"].each_slice(3).to_a
    assert_equal [[0, 0, 101.6], [0, 76.2, 101.6], [30.48, 0, 101.6], [30.48, 76.2, 101.6]],
                 corners.map { |p| p.map { |v| v.round(4) } }.uniq.sort
    assert(shelf["normals"].each_slice(3).all? { |n| n == [0, 0, 1] })
    # Untextured coordinates count metres: the side's inches (s along x, t along y) x 0.0254.
    shelf["uvs"].each_slice(2).zip(corners).each do |(u, v), (y, x, _)|
      assert_in_delta x / 100, u, 1e-6
      assert_in_delta(-y / 100, v, 1e-6)
    end
    assert_equal [0, 2], plugin_calls.select { |c| c["call"] == "MaxAddTriangles" }.map { |c| c["code"] }.uniq
  end

  def test_a_merged_group_is_one_node_with_all_geometry_below_it
    $orvaConverter_mergeNodeInstance = { entity(7201).entityID => true }
    walk
    shelf = summary.each_index.select { |i| summary[i].include?("0/7201/") }
    assert_equal ["delete 0/7201/", "begin 0/7201/", "tri Glass", "tri Red", "end"], summary[shelf.first, 5]
    assert_nil node("0/7201/7202/")
    assert_includes $orvaConverter_newElementsTree.keys, "0/7201/"
    refute_includes $orvaConverter_newElementsTree.keys, "0/7201/7202/"
    # The inner group's face, 10 inches up in a group 40 inches up, in the merged node's own axes.
    red = plugin_calls.find { |c| c["material"] == "Red" }
    assert(red["positions"].each_slice(3).all? { |p| (p[2] - 50 * 2.54).abs < 1e-4 })
  end

  def test_a_hidden_merged_group_still_gets_its_empty_node
    entity(7201).hidden = true
    $orvaConverter_mergeNodeInstance = { entity(7201).entityID => true }
    walk
    at = summary.index("delete 0/7201/")
    assert_equal ["delete 0/7201/", "begin 0/7201/", "end"], summary[at, 3]
    refute_includes $orvaConverter_newElementsTree.keys, "0/7201/"
  end

  def test_a_hidden_group_sends_nothing_below_it_but_counts_its_faces
    entity(7201).hidden = true
    $orvaConverter_faceNumber = 15
    walk
    assert summary.none? { |s| s.include?("7201") }
    assert(SAMPLE_NODES.reject { |n| n.include?("7201") }.sort == $orvaConverter_newElementsTree.keys.sort)
    assert_equal 90, progress_calls.last["value"]
  end

  def test_without_a_connection_only_listed_elements_are_sent
    $orvaConverter_connectionStatus = nil
    $orvaConverter_uniqueAddElementIdMap = { 7201 => true }
    walk
    assert_equal ["SetGenMatInstances", "delete 0/7201/", "begin 0/7201/", "tri Glass", "end",
                  "delete 0/7201/7202/", "begin 0/7201/7202/", "tri Red", "end"], summary
    assert_equal SAMPLE_NODES.sort, $orvaConverter_newElementsTree.keys.sort
    $orvaConverter_uniqueAddElementIdMap = { 0 => true, 7401 => true }
    File.delete(ENV["MESHFERRY_FACEWALK_PLUGIN_CALLS"])
    walk
    assert_equal ["SetGenMatInstances", "delete 0/", "begin 0/", "tri ", "end", "delete 0/7401",
                  "begin 0/7401", "mat poster.png", "tri poster.png", "end"], summary
  end

  def test_images_come_only_from_sketchup_18_on_with_their_texture_file
    Sketchup.version_number = 1799999999
    walk
    assert summary.none? { |s| s.include?("7401") }
    Sketchup.version_number = 1800000000
    walk
    texture = File.join(@folder, "OrvaConverterTextureCache", "7401_poster.png")
    assert File.exist?(texture), "the poster's texture file"
    material = plugin_calls.find { |c| c["call"] == "AddMaterial" }
    assert_equal "poster.png", material["name"]
    assert material["description"].start_with?("<Material><Name>poster.png</ Name><Type>Custom</Type>")
    assert_includes material["description"],
                    "<Filepath>#{@folder}/OrvaConverterTextureCache//7401_poster.png</Filepath>"
    assert_equal 1, $orvaConverter_material_map["poster.png"]
    quad = plugin_calls.find { |c| c["material"] == "poster.png" }
    assert_equal [2, 2, nil], [quad["count"], quad["code"], quad["normals"]]
    assert_equal [0, 0, 1, -1, 0, -1, 1, -1, 0, 0, 1, 0], quad["uvs"]
    # Known now: a second walk sends the quad without the material.
    File.delete(ENV["MESHFERRY_FACEWALK_PLUGIN_CALLS"])
    walk
    assert summary.none? { |s| s.start_with?("mat") }
    assert_includes summary, "tri poster.png"
  end

  # A model of one image whose host file name is `file_name`.
  def open_image_model(file_name)
    FileUtils.cp(File.join(MODELS, "poster.png"), @folder)
    model = { format: "meshferry-sketchup-model", version: 1,
              entities: [{ type: "image", file: "poster.png", fileName: file_name, persistentId: 7401 }] }
    path = File.join(@folder, "image.json")
    File.write(path, JSON.generate(model))
    assert Sketchup.open_file(path)
  end

  def test_an_image_name_cannot_lead_its_texture_file_out_of_the_folder
    open_image_model("C:\\pics\\../../escape.png")
    walk
    cache = File.join(@folder, "OrvaConverterTextureCache")
    assert_equal ["7401_escape.png"], Dir.children(cache)
    assert_equal ["poster.png", "image.json", "OrvaConverterTextureCache", "plugin.jsonl"].sort,
                 Dir.children(@folder).sort
    assert_includes summary, "mat ../../escape.png"
    open_image_model("C:\\pics\\..")
    File.delete(ENV["MESHFERRY_FACEWALK_PLUGIN_CALLS"])
    walk
    assert_equal ["SetGenMatInstances", "delete 0/7401", "begin 0/7401", "end"], summary
  end

  def test_a_raise_in_the_ruby_side_ends_the_walk_and_the_next_walk_starts_clean
    [["OrvaInfoTrans.add_material_to_map_C", 3], ["OrvaInfoTrans.get_texture_dir", 0]].each do |name, after|
      OrvaScripts.reset
      $orvaConverter_modelPtr = MODEL_POINTER
      OrvaScripts.texture_root = @folder
      File.delete(ENV["MESHFERRY_FACEWALK_PLUGIN_CALLS"]) if File.exist?(ENV["MESHFERRY_FACEWALK_PLUGIN_CALLS"])
      OrvaScripts.raise_in(name, after: after)
      error = assert_raises(RuntimeError) { Facewalk.processEntitiesC }
      assert_equal "#{name} failed", error.message
      assert_includes summary, "begin 0/", "#{name} raised inside the walk"
      OrvaScripts.reset
      $orvaConverter_modelPtr = MODEL_POINTER
      OrvaScripts.texture_root = @folder
      File.delete(ENV["MESHFERRY_FACEWALK_PLUGIN_CALLS"])
      walk
      assert_equal SAMPLE_CALLS, summary, "after #{name} raised"
    end
  end

  def test_a_plugin_library_that_does_not_load_or_lacks_a_function_is_an_error_before_any_call
    [["/nonexistent/libplugin.so", /can't load the plug-in library "\/nonexistent\/libplugin.so"/],
     [ENV.fetch("MESHFERRY_PROGRESS_LIBRARY"), /lacks SetGenMatInstances/]].each do |path, message|
      OrvaScripts.reset
      OrvaScripts.plugin_library = path
      error = assert_raises(RuntimeError) { Facewalk.processEntitiesC }
      assert_match message, error.message
      assert_empty plugin_calls
      assert_empty announced
    end
  end

  def test_a_global_of_the_wrong_kind_raises
    $orvaConverter_faceNumber = "many"
    assert_raises(TypeError) { Facewalk.processEntitiesC }
    OrvaScripts.reset
    $orvaConverter_newElementsTree = nil
    assert_raises(TypeError) { Facewalk.processEntitiesC }
    assert_empty plugin_calls
  end

  def test_version_is_utf8
    assert_equal "1.6.1.0020", Facewalk.version
    assert_equal Encoding::UTF_8, Facewalk.version.encoding
  end
end

# Loading the extension, each case in a new interpreter.
class FacewalkLoadTest < Minitest::Test
  WALK = <<~RUBY
    OrvaScripts.progress_library = ENV["PROGRESS"] if ENV["PROGRESS"]
    require "Facewalk"
    Sketchup.open_file(SAMPLE)
    $orvaConverter_faceNumber = 15
    puts Facewalk.processEntitiesC
  RUBY

  def test_without_a_usable_progress_library_the_walk_runs_without_progress
    Dir.mktmpdir do |folder|
      log = File.join(folder, "progress.jsonl")
      [File.join(folder, "missing.so"), ENV.fetch("MESHFERRY_FACEWALK_PLUGIN")].each do |library|
        output, status = FacewalkSupport.run_child(WALK, "PROGRESS" => library, "MESHFERRY_PROGRESS_CALLS" => log)
        assert status.success?, output
        assert_includes output, "succeed to processEntities in C"
        refute File.exist?(log), "no progress with #{library}"
      end
      output, status = FacewalkSupport.run_child(WALK, "MESHFERRY_PROGRESS_CALLS" => log)
      assert status.success?, output
      assert_equal 12, FacewalkSupport.records(log).size
    end
  end

  def test_without_get_pbdll_the_load_raises_after_the_module_exists
    code = <<~RUBY
      CHelper.singleton_class.remove_method(:getPBdll)
      begin
        require "Facewalk"
      rescue NoMethodError => e
        puts "raised: \#{e.name}"
      end
      puts Facewalk.singleton_methods.sort.inspect
    RUBY
    output, status = FacewalkSupport.run_child(code)
    assert status.success?, output
    assert_includes output, "raised: getPBdll"
    assert_includes output, "[:enable_test_port, :processEntitiesC, :run_test, :version]"
  end
end
