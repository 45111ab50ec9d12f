// The Ruby extension Meshferry: MeshConverter's singleton methods, the export's settings and
// progress records, the INativeToRuby interface and the standard float and int vectors.
%module(directors="1") Meshferry

%{
#include "exchange/ExportProgress.h"
#include "exchange/ExportSettings.h"
#include "sync/ruby/INativeToRuby.h"
#include "sync/ruby/MeshConverter.h"
#include "sync/ruby/PendingRubyError.h"
%}

// SWIG's object tracking keeps its table in "@__safetrackings__"; the module's own table of
// tracked objects is a Hash in "@__trackings__", shared by every extension built the same way.
%init %{
  {
    VALUE swig_module = rb_define_module("SWIG");
    ID trackings = rb_intern("@__trackings__");
    if (NIL_P(rb_attr_get(swig_module, trackings)))
      rb_ivar_set(swig_module, trackings, rb_hash_new());
  }
%}

// The vectors' map_bang and __delete__ keep their names (the library renames them "map!" and
// "delete"); a rename takes effect only before the library's own.
%rename("map_bang") std::vector<float>::map_bang;
%rename("__delete__") std::vector<float>::__delete__;
%rename("map_bang") std::vector<int>::map_bang;
%rename("__delete__") std::vector<int>::__delete__;
%include <std_string.i>
%include <stdint.i>
%include <std_vector.i>

%template(FloatVector) std::vector<float>;
%template(IntVector) std::vector<int>;

// Integer conversions of the host's 64-bit Ruby with 32-bit C longs, for everything below (the
// vectors above keep SWIG's own): an int or a size takes an Integer of magnitude below 2^62
// modulo 2^32, a bool an Integer through int, an int64_t any Integer of 64 bits; anything else,
// a Float included, is a TypeError. A size reads back as its low 32 bits.
%fragment("MF_Integers", "header") %{
SWIGINTERN int MF_AsVal_low32(VALUE obj, uint32_t* val)
{
  if (!RB_FIXNUM_P(obj))
    return SWIG_TypeError;
  long v = FIX2LONG(obj);
  if (v == RUBY_FIXNUM_MIN)
    return SWIG_TypeError;
  *val = static_cast<uint32_t>(static_cast<unsigned long>(v));
  return SWIG_OK;
}

SWIGINTERN int MF_AsVal_bool(VALUE obj, bool* val)
{
  if (obj == Qtrue || obj == Qfalse) {
    *val = obj == Qtrue;
    return SWIG_OK;
  }
  uint32_t v = 0;
  int res = MF_AsVal_low32(obj, &v);
  if (SWIG_IsOK(res))
    *val = v != 0;
  return res;
}

SWIGINTERN int MF_AsVal_int64(VALUE obj, int64_t* val)
{
  if (RB_FIXNUM_P(obj)) {
    *val = FIX2LONG(obj);
    return SWIG_OK;
  }
  if (!RB_TYPE_P(obj, T_BIGNUM))
    return SWIG_TypeError;
  uint64_t magnitude = 0;
  int sign = rb_integer_pack(obj, &magnitude, 1, sizeof(magnitude), 0, INTEGER_PACK_LSWORD_FIRST | INTEGER_PACK_NATIVE_BYTE_ORDER);
  if (sign == 1 && magnitude <= static_cast<uint64_t>(INT64_MAX)) {
    *val = static_cast<int64_t>(magnitude);
    return SWIG_OK;
  }
  if (sign == -1 && magnitude <= static_cast<uint64_t>(INT64_MAX) + 1) {
    *val = static_cast<int64_t>(0 - magnitude);
    return SWIG_OK;
  }
  return SWIG_TypeError;
}
%}

%typemap(in, noblock=1, fragment="MF_Integers") bool (int mf_res) {
  mf_res = MF_AsVal_bool($input, &$1);
  if (!SWIG_IsOK(mf_res)) {
    %argument_fail(mf_res, "$type", $symname, $argnum);
  }
}
%typemap(in, noblock=1, fragment="MF_Integers") int (uint32_t mf_low, int mf_res) {
  mf_res = MF_AsVal_low32($input, &mf_low);
  if (!SWIG_IsOK(mf_res)) {
    %argument_fail(mf_res, "$type", $symname, $argnum);
  }
  $1 = static_cast<int>(mf_low);
}
%typemap(in, noblock=1, fragment="MF_Integers") size_t (uint32_t mf_low, int mf_res) {
  mf_res = MF_AsVal_low32($input, &mf_low);
  if (!SWIG_IsOK(mf_res)) {
    %argument_fail(mf_res, "$type", $symname, $argnum);
  }
  $1 = mf_low;
}
%typemap(out, noblock=1) size_t {
  $result = UINT2NUM(static_cast<unsigned int>($1 & 0xFFFFFFFFu));
}
%typemap(in, noblock=1, fragment="MF_Integers") int64_t (int mf_res) {
  mf_res = MF_AsVal_int64($input, &$1);
  if (!SWIG_IsOK(mf_res)) {
    %argument_fail(mf_res, "$type", $symname, $argnum);
  }
}

// nil counts as a settings object when export_vxa picks its overload, so that the conversion
// reports the null reference.
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, noblock=1) SuCacheSettings const & {
  {
    void* mf_ptr = 0;
    $1 = NIL_P($input) || SWIG_IsOK(SWIG_ConvertPtr($input, &mf_ptr, $descriptor, SWIG_POINTER_NO_NULL));
  }
}

// An exception beneath a method is raised in Ruby after its handler has ended.
%exception {
  PendingRubyError mf_error;
  try {
    $action
  } catch (...) {
    mf_error.capture();
  }
  if (mf_error.pending())
    mf_error.raise();
}

// The records as Ruby sees them: only the fields with accessors, the counters as 32-bit sizes.
// The constructors are the records' own, with their defaults.
struct SuCacheSettings {
  std::string out_file_path;
  bool export_vxa;
  int part_strategy;
  int range;
};

struct ExportProgress {
  std::string stage;
  size_t current;
  size_t total;
  %immutable;
  std::string result;
  %mutable;
};

%include "sync/ruby/MeshConverter.h"

// The three export methods of MeshConverter are wrapped with the class above (MeshConverter.h).

%feature("director") INativeToRuby;
%include "sync/ruby/INativeToRuby.h"
