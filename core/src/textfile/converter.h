#pragma once
// An ICU converter owned for the length of one text, for decoding and encoding alike.
#include <memory>

#include <unicode/ucnv.h>

namespace quillmere::textfile {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

} // namespace quillmere::textfile
