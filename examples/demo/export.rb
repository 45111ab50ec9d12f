# The demo's export step: opens the sample model in the Sketchup stand-in, exports it with
# Meshferry into a .vxa package (one folder per part) and lists the package's entries.
#
#   ruby -I <dir of sketchup.so, orva_scripts.rb and Meshferry.so> examples/demo/export.rb [out.vxa]
require "tmpdir"
require "sketchup"
require "orva_scripts"
require "Meshferry"
require_relative "zip_entries"

sample = File.expand_path("../models/sample.json", __dir__)
out = File.expand_path(ARGV[0] || File.join(Dir.tmpdir, "meshferry-demo.vxa"))
File.delete(out) if File.exist?(out)
abort "cannot open #{sample}" unless Sketchup.open_file(sample)

settings = Meshferry::SuCacheSettings.new
settings.out_file_path = out
settings.part_strategy = 1
ok = Meshferry::MeshConverter.export_vxa(settings)
abort "export failed (#{Meshferry::MeshConverter.get_export_progress.result})" unless ok

puts "Exported #{File.basename(sample)} to #{out}:"
ZipEntries.of(out).each { |name| puts "  #{name}" }
