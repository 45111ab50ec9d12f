# Stand-in for the maker's Ruby scripts: the modules and the global that the extension calls,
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

    # Makes every later call of the method `name` (as recorded, e.g. "OrvaMessage.orva_puts")
    # raise `error` (an exception class, raised with `message`) after it has been recorded.
    def raise_in(name, error = RuntimeError, message = "#{name} failed")
      @raising[name] = [error, message]
    end

    def record(name, *arguments)
      @calls << [name, *arguments]
      error, message = @raising[name]
      raise error, message if error
    end

    def reset
      @calls = []
      @raising = {}
      @texture_root = nil
      OrvaConv::SYNC_PROTOCOL.model_file_identifier = nil
      $orvaConverter_cmdImplement = CmdImplement.new
    end
  end
end

module OrvaInfoTrans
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
