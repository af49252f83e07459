#pragma once

// Small PDFs written by hand: each page shows its lines in a standard font, one line under the other,
// so a test controls exactly which words a text extractor finds and in which order. Beside them the
// hostile files a PDF from outside can be: a hundred thousand pages in a few megabytes, or a page whose
// content inflates from a few kilobytes to gigabytes. All are made in memory when a test runs.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <kestrune_core/unicode.hpp>
#include <zlib.h>

namespace kestrune_docs::testing {

// A PDF string literal in WinAnsi encoding; characters beyond Latin-1 become "?".
inline std::string pdf_string(std::string_view utf8)
{
    std::string out = "(";
    kestrune_core::unicode::for_each_code_point(utf8, [&](char32_t c) {
        if (c == U'(' || c == U')' || c == U'\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else if (c >= 0xA0 && c <= 0xFF) {
            out += fmt::format("\\{:03o}", static_cast<unsigned>(c));
        } else {
            out.push_back('?');
        }
    });
    return out + ")";
}

// The content stream that shows the lines from the top of the page down.
inline std::string lines_content(std::vector<std::string> const& lines)
{
    std::string content = "BT /F1 11 Tf 14 TL 56 790 Td\n";
    for (auto const& line : lines)
        content += pdf_string(line) + " Tj T*\n";
    return content + "ET";
}

// One page's content stream: its bytes as stored, and the filter that decodes them (none when empty).
struct Content {
    std::string bytes;
    std::string filter;
};

// The file around the objects (numbered from 1 in order), with its cross-reference table; object 1 is
// the catalogue.
inline std::string assemble(std::vector<std::string> const& objects)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    auto xref = pdf.size();
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    for (auto offset : offsets)
        pdf += fmt::format("{:010} 00000 n \n", offset);
    pdf += fmt::format(
        "trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
    return pdf;
}

inline std::string stream_object(Content const& content)
{
    auto filter = content.filter.empty() ? std::string {} : " /Filter /" + content.filter;
    return fmt::format(
        "<< /Length {}{} >>\nstream\n{}\nendstream", content.bytes.size() + 1, filter, content.bytes);
}

// One page per content stream, in order.
inline std::string make_pdf_of(std::vector<Content> const& pages)
{
    std::vector<std::string> objects;
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += fmt::format("{} 0 R ", 4 + 2 * i);
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        objects.push_back(fmt::format(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents {} 0 R >>",
            5 + 2 * i));
        objects.push_back(stream_object(pages[i]));
    }
    return assemble(objects);
}

inline std::string make_pdf(std::vector<std::vector<std::string>> const& pages)
{
    std::vector<Content> contents;
    for (auto const& lines : pages)
        contents.push_back({ lines_content(lines), {} });
    return make_pdf_of(contents);
}

// `count` pages that all show the same lines through one shared content stream: each page costs a few
// dozen bytes of the file, and its whole text again to read.
inline std::string make_pdf_of_shared_page(std::size_t count, std::vector<std::string> const& lines)
{
    std::string kids;
    kids.reserve(count * 10);
    std::vector<std::string> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream_object({ lines_content(lines), {} }),
    };
    for (std::size_t i = 0; i < count; ++i) {
        kids += fmt::format("{} 0 R ", 5 + i);
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    }
    objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 595 842] "
                             "/Resources << /Font << /F1 3 0 R >> >> >>",
        kids, count);
    return assemble(objects);
}

// A zlib stream (what /FlateDecode reads) that inflates to `size` zero bytes, which a content stream
// reads as white space. One mebibyte is compressed once, to about a kilobyte, and the block repeated:
// a full flush ends each block on a byte boundary and with no reference to what came before it.
inline std::string deflated_zeros(std::uint64_t size)
{
    constexpr std::size_t unit = 1024 * 1024;
    z_stream stream {};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    std::string zeros(unit, '\0');
    std::string block(deflateBound(&stream, unit) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(unit);
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = static_cast<uInt>(block.size());
    deflate(&stream, Z_FULL_FLUSH);
    block.resize(block.size() - stream.avail_out);
    deflateEnd(&stream);
    // The first block carries the two bytes of the zlib header; the repeats do not.
    std::string out = block;
    std::string_view const repeat = std::string_view(block).substr(2);
    for (std::uint64_t done = unit; done + unit <= size; done += unit)
        out += repeat;
    // A last, empty block with fixed codes, then the Adler-32 sum of all those zeros: 1 for the sum of
    // the bytes, and the count of bytes for the sum of sums.
    out += std::string("\x03\x00", 2);
    std::uint32_t const adler = static_cast<std::uint32_t>(((size / unit * unit) % 65521) << 16 | 1);
    for (int shift : { 24, 16, 8, 0 })
        out.push_back(static_cast<char>((adler >> shift) & 0xFF));
    return out;
}

} // namespace kestrune_docs::testing
