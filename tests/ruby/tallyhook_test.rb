# The Tallyhook extension in a real interpreter, checked against the calls that the Tallycore
# stand-in appends to its record file.
require "minitest/autorun"
require "json"
require "tmpdir"
require "Tallyhook"

class TallyhookTest < Minitest::Test
  def setup
    @dir = Dir.mktmpdir
    @record = File.join(@dir, "calls.jsonl")
    ENV["TALLYCORE_RECORD"] = @record
    ENV.delete("TALLYCORE_RESULT")
  end

  def teardown
    ENV.delete("TALLYCORE_RECORD")
    ENV.delete("TALLYCORE_RESULT")
    FileUtils.remove_entry(@dir)
  end

  def calls
    return [] unless File.exist?(@record)
    File.readlines(@record).map { |line| JSON.parse(line, allow_nan: true) }
  end

  # The map that Tallycore receives for `properties`.
  def sent(properties)
    OrvaCommonUtils.report_data_tracking("event", properties, true)
    calls.last.fetch("properties")
  end

  def assert_raises_before_the_call(klass, &block)
    assert_raises(klass, &block)
    assert_equal [], calls
  end

  def float(value)
    [value].pack("f").unpack1("f")
  end

  def test_values_by_their_ruby_type
    assert_equal({"a" => ["int32", 1], "b" => ["float", 2.5], "c" => ["bool", true], "d" => ["text", ""],
                  "e" => ["text", "x"]},
                 sent({"a" => 1, "b" => 2.5, "c" => true, "d" => nil, "e" => "x", "f" => :sym}))
    assert_equal({"a" => ["bool", false], "b" => ["float", float(0.1)], "c" => ["text", "x"],
                  "d" => ["float", Float::INFINITY]},
                 sent({"a" => false, "b" => 0.1, "c" => "x\0y", "d" => 1e300}))
  end

  def test_values_of_other_kinds_give_no_entry_and_the_walk_goes_on
    assert_equal({"c" => ["int32", 3]}, sent({"a" => [1], "b" => {"x" => 1}, "s" => :s, "o" => Object.new, "c" => 3}))
  end

  def test_a_key_that_is_not_a_string_ends_the_walk
    assert_equal({"a" => ["int32", 1]}, sent({"a" => 1, :b => 2, "c" => 3}))
    assert_equal({}, sent({1 => 1, "c" => 3}))
  end

  def test_keys_end_at_a_nul_and_the_first_value_of_a_key_stays
    assert_equal({"a" => ["int32", 1]}, sent({"a" => 1, "a\0b" => 2}))
    assert_equal({"a" => ["text", "x"]}, sent({"a\0b" => "x", "a" => 2}))
    assert_equal({"a" => ["int32", 2]}, sent({"a" => :skipped, "a\0b" => 2}))
  end

  def test_integers_keep_their_low_32_bits_or_must_fit
    [[2**32 + 5, 5], [-1, -1], [2**31, -2147483648], [2**31 - 1, 2147483647], [-2**31, -2147483648],
     [2**62 - 1, -1]].each do |value, sent_value|
      assert_equal({"n" => ["int32", sent_value]}, sent({"n" => value}), value)
    end
    [2**62, 2**70, -2**62 - 1].each do |value|
      File.delete(@record) if File.exist?(@record)
      assert_raises_before_the_call(RangeError) { OrvaCommonUtils.report_data_tracking("e", {"a" => "x", "n" => value}, true) }
    end
  end

  def test_properties_that_are_not_a_hash_give_an_empty_map
    [nil, [["a", 1]], "a", 1].each { |properties| assert_equal({}, sent(properties), properties.inspect) }
    OrvaCommonUtils.init_data_tracking(1, "name", nil)
    assert_equal({}, calls.last.fetch("properties"))
  end

  def test_the_flag_is_false_only_for_nil_and_false
    [[0, true], ["", true], [[], true], [nil, false], [false, false]].each do |flag, expected|
      OrvaCommonUtils.report_data_tracking("event", {}, flag)
      assert_equal expected, calls.last.fetch("flag"), flag.inspect
    end
  end

  def test_init_sends_the_id_name_and_map
    [[7, 7], [2**32 + 7, 7], [-1, -1], [3.9, 3], [-3.9, -3], [2147483647.5, 2147483647]].each do |id, sent_id|
      OrvaCommonUtils.init_data_tracking(id, "name", {"a" => 1})
      assert_equal({"function" => "InitDataTracking", "id" => sent_id, "name" => "name",
                    "properties" => {"a" => ["int32", 1]}}, calls.last, id)
    end
  end

  def test_an_id_that_does_not_convert_raises_before_the_call
    [[3e9, RangeError], [-3e9, RangeError], [2**62, RangeError], ["x", TypeError], [nil, TypeError]].each do |id, klass|
      assert_raises_before_the_call(klass) { OrvaCommonUtils.init_data_tracking(id, "name", {}) }
    end
  end

  def test_names_and_events_must_be_strings_without_nul
    assert_raises_before_the_call(ArgumentError) { OrvaCommonUtils.init_data_tracking(1, "na\0me", {}) }
    assert_raises_before_the_call(ArgumentError) { OrvaCommonUtils.report_data_tracking("ev\0ent", {}, true) }
    assert_raises_before_the_call(TypeError) { OrvaCommonUtils.init_data_tracking(1, :name, {}) }
    assert_raises_before_the_call(TypeError) { OrvaCommonUtils.report_data_tracking(nil, {}, true) }
    OrvaCommonUtils.report_data_tracking("\u00e9v\u00e9nement", {}, false)
    assert_equal "\u00e9v\u00e9nement", calls.last.fetch("event")
  end

  def test_every_function_returns_tallycores_result_unchanged
    [nil, "-7", "2147483647"].each do |result|
      ENV["TALLYCORE_RESULT"] = result
      expected = result.to_i
      assert_equal expected, OrvaCommonUtils.init_data_tracking(1, "name", {})
      assert_equal expected, OrvaCommonUtils.report_data_tracking("event", {}, true)
      assert_equal expected, OrvaCommonUtils.flush_data_tracking
      assert_equal expected, OrvaCommonUtils.destroy_data_tracking
    end
    assert_equal [{"function" => "FlushDataTracking"}, {"function" => "DestroyDataTracking"}], calls.last(2)
  end

  def test_module_functions_and_their_arities
    {init_data_tracking: 3, report_data_tracking: 3, flush_data_tracking: 0, destroy_data_tracking: 0}.each do |name, arity|
      assert_equal arity, OrvaCommonUtils.method(name).arity, name
      assert OrvaCommonUtils.private_instance_methods.include?(name), name
    end
    assert_raises(ArgumentError) { OrvaCommonUtils.flush_data_tracking(1) }
    assert_raises(ArgumentError) { OrvaCommonUtils.report_data_tracking("event", {}) }
  end
end
