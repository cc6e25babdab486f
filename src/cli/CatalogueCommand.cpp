/*
 * Runs the local catalogue command: RunCatalogue checks the file's format, resolves the program
 * folder, opens the database (creating it only for an import) and checks that the catalogue table
 * exists, then hands off to Export or Import. Export writes every entry as .xlsx or CSV through
 * WriteInPlace; Import parses the whole file with ImportCatalogue and reports added, updated and
 * refused rows. Any exception after the folder is resolved ends in NotDone.
 */
#include "cli/CatalogueCommand.h"

#include "cli/CliSession.h"
#include "cli/ReportSheet.h"
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/CsvLine.h"
#include "foundation/LocalStore.h"
#include "foundation/ProgramDir.h"
#include "invoicing/CatalogueImport.h"
#include "reports/ListExport.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace kvnt::cli {
namespace {

void WriteXlsx(Catalogue& catalogue, const std::vector<CatalogueEntry>& entries, const std::string& path)
{
    WriteInPlace(path, [&](const std::string& temp) {
        ReportSheet sheet(temp, catalogue.TableName());
        const std::vector<std::string>& columns = catalogue.Columns();
        for (lxw_col_t c = 0; c < columns.size(); ++c)
            sheet.Text(0, c, columns[c], true);
        sheet.Columns(static_cast<lxw_col_t>(columns.size()), 18);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto row = static_cast<lxw_row_t>(i + 1);
            for (lxw_col_t c = 0; c < columns.size(); ++c) {
                const std::string& text = entries[i].at(columns[c]);
                // The amount column becomes a money cell through FenOrZero; an empty amount stays
                // an empty text cell.
                if (columns[c] == catalogue::Amount && !text.empty())
                    sheet.Money(row, c, FenOrZero(text));
                else
                    sheet.Text(row, c, text);
            }
        }
        sheet.Close();
    });
}

void WriteCsv(Catalogue& catalogue, const std::vector<CatalogueEntry>& entries, const std::string& path)
{
    const std::vector<std::string>& columns = catalogue.Columns();
    // Cell kinds for the data rows: the amount column as a number, the others as text; the header
    // row is written all as text.
    std::vector<CsvCell> cells;
    for (const std::string& column : columns)
        cells.push_back(column == catalogue::Amount ? CsvCell::Number : CsvCell::Text);
    WriteInPlace(path, [&](const std::string& temp) {
        std::ofstream out(temp, std::ios::binary);
        WriteCsvLine(out, columns, std::vector<CsvCell>(columns.size(), CsvCell::Text));
        for (const CatalogueEntry& entry : entries) {
            std::vector<std::string> fields;
            for (const std::string& column : columns)
                fields.push_back(entry.at(column));
            WriteCsvLine(out, fields, cells);
        }
        out.close();
        // Checked after close so that a failure that shows only when the stream is flushed still
        // raises ExportError.
        if (!out)
            throw ExportError("不能写入文件：" + path);
    });
}

int Export(LocalStore& store, const CatalogueOptions& o, SheetFormat format)
{
    Catalogue catalogue(store, o.kind);
    const std::vector<CatalogueEntry> entries = catalogue.Entries();
    if (format == SheetFormat::Xlsx)
        WriteXlsx(catalogue, entries, o.file);
    else
        WriteCsv(catalogue, entries, o.file);
    std::cout << catalogue.TableName() << "：导出" << entries.size() << "条" << std::endl;
    return Done;
}

int Import(LocalStore& store, const CatalogueOptions& o, SheetFormat format)
{
    CatalogueImport result;
    try {
        // The whole file is read and checked by ImportCatalogue before anything is counted; a
        // SheetError means no row was taken and exits with UsageError.
        result = ImportCatalogue(store, o.kind, ReadSheetBytes(o.file, "目录文件"), format);
    } catch (const SheetError& e) {
        std::cerr << "kvnt: " << e.what() << "（没有导入任何一行）" << std::endl;
        return UsageError;
    }
    for (const RefusedRow& refused : result.refused)
        std::cerr << "kvnt: " << RowText(refused.row) << "未导入：" << refused.reason << std::endl;
    std::cout << Catalogue(store, o.kind).TableName() << "：新增" << result.added << "条，更新" << result.updated << "条，未导入"
              << result.refused.size() << "行" << std::endl;
    // Any refused row makes the exit NotDone, even though the rows that passed were stored.
    return result.refused.empty() ? Done : NotDone;
}

} // namespace

int RunCatalogue(const CatalogueOptions& options, const std::string& executablePath)
{
    const std::optional<SheetFormat> format = SheetFormatOf(options.file);
    // JSON lines is recognised by SheetFormatOf but is not a catalogue format.
    if (!format || *format == SheetFormat::JsonLines) {
        std::cerr << "kvnt: 目录文件必须是.xlsx或.csv文件：" << options.file << std::endl;
        return UsageError;
    }
    // Set before ResolveProgramDir, which reads KVNT_HOME.
    if (!options.home.empty())
        setenv("KVNT_HOME", options.home.c_str(), 1);
    const std::string dir = ResolveProgramDir(executablePath);
    const std::string database = dir + LocalStore::FileName;
    try {
        if (!std::filesystem::exists(database)) {
            // Export needs an existing database; an import creates one at the current schema.
            if (options.exporting) {
                std::cerr << "kvnt: 本地数据库不存在：" << database << std::endl;
                return NotDone;
            }
            CreateDatabase(dir, AppConfig(dir), SystemClock(), RegisterKeyDevice);
        }
        LocalStore store;
        store.Open(database);
        // A database without this catalogue's table stops here with NotDone.
        if (Catalogue catalogue(store, options.kind); !catalogue.Available()) {
            std::cerr << "kvnt: 本地数据库还没有" << catalogue.TableName() << "，请先用KVNTdbm升级数据库" << std::endl;
            return NotDone;
        }
        return options.exporting ? Export(store, options, *format) : Import(store, options, *format);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: " << e.what() << std::endl;
        return NotDone;
    }
}

} // namespace kvnt::cli
