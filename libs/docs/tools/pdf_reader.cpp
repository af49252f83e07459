// The PDF reader program: the library runs it as a child process to read the text of a PDF from
// outside, so a file that makes the extractor spin, swell or crash costs only this process.

#include "kestrune_docs/pdf.hpp"

#include "../src/pdf_engine.hpp"

// The reader has the engine linked in rather than loading it.
kestrune_core::Result<kestrune_docs::pdf_engine::Engine const*> kestrune_docs::pdf_engine::engine()
{
    return static_cast<Engine const*>(kestrune_pdf_engine());
}

int main(int argc, char** argv)
{
    return kestrune_docs::pdf::reader_main(argc, argv);
}
