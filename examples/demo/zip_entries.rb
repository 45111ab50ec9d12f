# The entry names of a zip archive, in the order of its central directory.
module ZipEntries
  def self.of(path)
    data = File.binread(path)
    tail = data.rindex("PK\x05\x06".b) or raise ArgumentError, "#{path}: not a zip archive"
    count = data.byteslice(tail + 10, 2).unpack1("v")
    at = data.byteslice(tail + 16, 4).unpack1("V")
    Array.new(count) do
      raise ArgumentError, "#{path}: broken central directory" unless data.byteslice(at, 4) == "PK\x01\x02".b

      name_size, extra_size, comment_size = data.byteslice(at + 28, 6).unpack("vvv")
      name = data.byteslice(at + 46, name_size).force_encoding(Encoding::UTF_8)
      at += 46 + name_size + extra_size + comment_size
      name
    end
  end
end
