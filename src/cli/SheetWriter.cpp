/*
 * Wraps libxlsxwriter for one sheet. The constructor makes the workbook, its sheet and three
 * formats, the write methods pass each result through Check, and Close writes the file. Every
 * libxlsxwriter error becomes an ExportError.
 */
#include "cli/SheetWriter.h"

#include "reports/ListExport.h"

namespace kvnt::cli {

SheetWriter::SheetWriter(const std::string& file, const char* sheetName)
{
    book_.reset(workbook_new(file.c_str()));
    if (!book_)
        throw ExportError("不能建立文件" + file);
    sheet_ = workbook_add_worksheet(book_.get(), sheetName);
    text_ = workbook_add_format(book_.get());
    // "@" is the text number format, so codes and numbers written as text stay exactly as given.
    format_set_num_format(text_, "@");
    title_ = workbook_add_format(book_.get());
    format_set_num_format(title_, "@");
    format_set_bold(title_);
    money_ = workbook_add_format(book_.get());
    format_set_num_format(money_, "0.00");
}

void SheetWriter::Text(lxw_row_t row, lxw_col_t column, const std::string& text, bool title)
{
    Check(worksheet_write_string(sheet_, row, column, text.c_str(), title ? title_ : text_));
}

void SheetWriter::Money(lxw_row_t row, lxw_col_t column, Fen fen)
{
    Check(worksheet_write_number(sheet_, row, column, YuanOf(fen), money_));
}

void SheetWriter::Note(lxw_row_t row, lxw_col_t column, const std::string& text)
{
    Check(worksheet_write_comment(sheet_, row, column, text.c_str()));
}

void SheetWriter::Columns(lxw_col_t count, double width)
{
    Check(worksheet_set_column(sheet_, 0, static_cast<lxw_col_t>(count - 1), width, text_));
}

void SheetWriter::Close()
{
    // workbook_close frees the workbook whether or not it succeeds, so the pointer is released
    // first and the deleter never frees it again; no other method may be called after Close.
    const lxw_error error = workbook_close(book_.release());
    if (error != LXW_NO_ERROR)
        throw ExportError(std::string("不能写入文件：") + lxw_strerror(error));
}

void SheetWriter::Check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw ExportError(std::string("写入表格失败：") + lxw_strerror(error));
}

} // namespace kvnt::cli
