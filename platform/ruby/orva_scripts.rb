# Stand-in for the maker's Ruby scripts: the modules and the globals that the extensions call,
# as far as it calls them. Every call is recorded in OrvaScripts.calls as
# [name, *arguments], e.g. ["OrvaMessage.orva_puts", "text", 0]; OrvaScripts.raise_in(name) makes
# a method raise; OrvaScripts.reset returns to the state after loading.
require "fileutils"
require "tmpdir"

module OrvaScripts
  # The object held by $orvaConverter_cmdImplement.
  class CmdImplement
    def on_start_done(seconds)
      OrvaScripts.record("$orvaConverter_cmdImplement.on_start_done", seconds)
    end

    # The test port's commands.
    def start
      OrvaScripts.record("$orvaConverter_cmdImplement.start")
    end

    def stop
      OrvaScripts.record("$orvaConverter_cmdImplement.stop")
    end

    def view_switch(on)
      OrvaScripts.record("$orvaConverter_cmdImplement.view_switch", on)
    end

    def send_scenes
      OrvaScripts.record("$orvaConverter_cmdImplement.send_scenes")
    end
  end

  # The object held by OrvaConv::SYNC_PROTOCOL.
  class SyncProtocol
    # What model_file_identifier returns (nil: the model has none).
    attr_writer :model_file_identifier

    def model_file_identifier
      OrvaScripts.record("OrvaConv::SYNC_PROTOCOL.model_file_identifier")
      @model_file_identifier
    end
  end

  class << self
    # Every call so far, oldest first.
    attr_reader :calls
    # The folder below which get_texture_dir makes its folder; nil: the system's temporary folder.
    attr_accessor :texture_root
    # The paths that CHelper.getOrvaPdll and CHelper.getPBdll return; reset takes them from the
    # environment variables MESHFERRY_FACEWALK_PLUGIN and MESHFERRY_PROGRESS_LIBRARY ("" unset).
    attr_accessor :plugin_library, :progress_library

    # Makes every later call of the method `name` (as recorded, e.g. "OrvaMessage.orva_puts")
    # raise `error` (an exception class, raised with `message`) after it has been recorded; with
    # `after`, the first `after` of those calls still return.
    def raise_in(name, error = RuntimeError, message = "#{name} failed", after: 0)
      @raising[name] = [error, message, after]
    end

    def record(name, *arguments)
      @calls << [name, *arguments]
      error, message, after = @raising[name]
      return unless error
      @raising[name][2] -= 1 if after > 0
      raise error, message if after <= 0
    end

    def reset
      @calls = []
      @raising = {}
      @texture_root = nil
      @plugin_library = ENV.fetch("MESHFERRY_FACEWALK_PLUGIN", "")
      @progress_library = ENV.fetch("MESHFERRY_PROGRESS_LIBRARY", "")
      OrvaConv::SYNC_PROTOCOL.model_file_identifier = nil
      $orvaConverter_cmdImplement = CmdImplement.new
      # What Facewalk's walk reads: the face count for its progress, whether the renderer is
      # connected (false: everything is added), the plug-in's model pointer, the names of the
      # visible nodes (filled by the walk), the persistent ids to add (0: the root's faces), the
      # entity ids of merged groups and instances, and the names of the known materials.
      $orvaConverter_faceNumber = 0
      $orvaConverter_connectionStatus = false
      $orvaConverter_modelPtr = 0
      $orvaConverter_newElementsTree = {}
      $orvaConverter_uniqueAddElementIdMap = {}
      $orvaConverter_mergeNodeInstance = {}
      $orvaConverter_material_map = {}
    end
  end
end

module CHelper
  def self.getOrvaPdll
    OrvaScripts.record("CHelper.getOrvaPdll")
    OrvaScripts.plugin_library
  end

  def self.getPBdll
    OrvaScripts.record("CHelper.getPBdll")
    OrvaScripts.progress_library
  end
end

module OrvaInfoTrans
  # Records the id only: the Ruby side enters a material in $orvaConverter_material_map itself.
  def self.add_material_to_map_C(entity_id)
    OrvaScripts.record("OrvaInfoTrans.add_material_to_map_C", entity_id)
  end

  # Creates the folder "OrvaConverterTextureCache/" below OrvaScripts.texture_root (or the
  # temporary folder) and returns its path, ending in "/".
  def self.get_texture_dir(model)
    OrvaScripts.record("OrvaInfoTrans.get_texture_dir", model)
    folder = File.join(OrvaScripts.texture_root || Dir.tmpdir, "OrvaConverterTextureCache/")
    FileUtils.mkdir_p(folder)
    folder
  end
end

module OrvaConv
  SYNC_PROTOCOL = OrvaScripts::SyncProtocol.new
end

module OrvaMeshtide
  def self.stop_on_exception(text)
    OrvaScripts.record("OrvaMeshtide.stop_on_exception", text)
  end

  def self.show_waiting_live_pause
    OrvaScripts.record("OrvaMeshtide.show_waiting_live_pause")
  end
end

module OrvaMessage
  def self.orva_puts(text, level)
    OrvaScripts.record("OrvaMessage.orva_puts", text, level)
  end
end

OrvaScripts.reset
