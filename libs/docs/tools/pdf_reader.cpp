// The PDF reader program: the library runs it as a child process to read the text of a PDF from
// outside, so a file that makes the extractor spin, swell or crash costs only this process.

#include "kestrune_docs/pdf.hpp"

int main(int argc, char** argv)
{
    return kestrune_docs::pdf::reader_main(argc, argv);
}
