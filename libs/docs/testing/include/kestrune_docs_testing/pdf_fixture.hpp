#pragma once

// Small PDFs written by hand: each page shows its lines in a standard font, one line under the other,
// so a test controls exactly which words a text extractor finds and in which order.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <kestrune_core/unicode.hpp>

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

inline std::string make_pdf(std::vector<std::vector<std::string>> const& pages)
{
    std::vector<std::string> objects;
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += fmt::format("{} 0 R ", 4 + 2 * i);
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::string content = "BT /F1 11 Tf 14 TL 56 790 Td\n";
        for (auto const& line : pages[i])
            content += pdf_string(line) + " Tj T*\n";
        content += "ET";
        objects.push_back(fmt::format(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents {} 0 R >>",
            5 + 2 * i));
        objects.push_back(
            fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size() + 1, content));
    }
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

} // namespace kestrune_docs::testing
