require "minitest/autorun"
require "tmpdir"
require "orva_scripts"

class OrvaScriptsTest < Minitest::Test
  def setup
    OrvaScripts.reset
  end

  def test_every_call_is_recorded_with_its_arguments
    OrvaMessage.orva_puts("text", 0)
    OrvaMeshtide.stop_on_exception("NOT_OPEN")
    OrvaMeshtide.show_waiting_live_pause
    $orvaConverter_cmdImplement.on_start_done(2.5)
    assert_nil OrvaConv::SYNC_PROTOCOL.model_file_identifier
    assert_equal [["OrvaMessage.orva_puts", "text", 0],
                  ["OrvaMeshtide.stop_on_exception", "NOT_OPEN"],
                  ["OrvaMeshtide.show_waiting_live_pause"],
                  ["$orvaConverter_cmdImplement.on_start_done", 2.5],
                  ["OrvaConv::SYNC_PROTOCOL.model_file_identifier"]], OrvaScripts.calls
  end

  def test_a_method_told_to_raise_records_the_call_and_raises
    OrvaScripts.raise_in("OrvaMessage.orva_puts", IOError, "closed")
    error = assert_raises(IOError) { OrvaMessage.orva_puts("text", 0) }
    assert_equal "closed", error.message
    assert_equal [["OrvaMessage.orva_puts", "text", 0]], OrvaScripts.calls
    OrvaMeshtide.show_waiting_live_pause
    OrvaScripts.raise_in("OrvaMeshtide.show_waiting_live_pause")
    assert_raises(RuntimeError) { OrvaMeshtide.show_waiting_live_pause }
  end

  def test_a_method_can_raise_after_some_calls
    OrvaScripts.raise_in("OrvaInfoTrans.add_material_to_map_C", after: 2)
    2.times { |i| OrvaInfoTrans.add_material_to_map_C(i) }
    assert_raises(RuntimeError) { OrvaInfoTrans.add_material_to_map_C(2) }
    assert_raises(RuntimeError) { OrvaInfoTrans.add_material_to_map_C(3) }
    assert_equal (0..3).map { |i| ["OrvaInfoTrans.add_material_to_map_C", i] }, OrvaScripts.calls
  end

  def test_reset_forgets_calls_failures_and_settings
    OrvaConv::SYNC_PROTOCOL.model_file_identifier = "model"
    OrvaScripts.raise_in("OrvaMessage.orva_puts")
    OrvaScripts.texture_root = "/nowhere"
    $orvaConverter_cmdImplement = nil
    OrvaMessage.orva_puts("x", 0) rescue nil
    OrvaScripts.reset
    assert_equal [], OrvaScripts.calls
    assert_nil OrvaScripts.texture_root
    OrvaMessage.orva_puts("x", 0)
    assert_nil OrvaConv::SYNC_PROTOCOL.model_file_identifier
    refute_nil $orvaConverter_cmdImplement
  end

  def test_texture_dir_is_made_below_the_root_or_the_temporary_folder
    Dir.mktmpdir do |root|
      OrvaScripts.texture_root = root
      assert_equal "#{root}/OrvaConverterTextureCache/", OrvaInfoTrans.get_texture_dir(:model)
      assert File.directory?("#{root}/OrvaConverterTextureCache")
      OrvaScripts.texture_root = nil
      Dir.mkdir("#{root}/tmp")
      old = ENV["TMPDIR"]
      ENV["TMPDIR"] = "#{root}/tmp"
      begin
        assert_equal "#{root}/tmp/OrvaConverterTextureCache/", OrvaInfoTrans.get_texture_dir(:model)
      ensure
        ENV["TMPDIR"] = old
      end
      assert_equal [["OrvaInfoTrans.get_texture_dir", :model]] * 2, OrvaScripts.calls
    end
  end
end
