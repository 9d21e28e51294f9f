// SPDX-License-Identifier: GPL-3.0-or-later
#include "database_recovery.h"

#include "models/app_exception.h"
#include "models/app_settings.h"
#include "models/document.h"
#include "storage/database_repository.h"
#include "utils/logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <memory>
#include <sqlite3.h>

namespace {

// Brings a damaged database back, either from a backup or from the rows that can still be read.
// Both ways build and check a new file first, and only then move the damaged one aside and rename
// the new one into its place. Recovery reads documents, chunks and settings into memory, closes
// the source and writes a fresh database in one transaction: whole documents keep their ids,
// incomplete ones get new ids and renumbered chunks. Files in the imports folder help to name
// passages whose document row is lost.
const QStringList CompanionSuffixes { QString(), QStringLiteral("-journal"), QStringLiteral("-wal"),
                                      QStringLiteral("-shm") };

// Closes its handle at the end of the scope, also when an exception leaves it. sqlite3_open_v2 can
// hand back a handle even when it fails, and that one needs closing too; closing null does
// nothing.
struct Connection
{
    sqlite3 *db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
};

// Turns the statement's current row into named values by the type each value is stored with, not
// the column's declared type, so that a row can be written back as it was.
SqlRow rowOf(sqlite3_stmt *statement)
{
    SqlRow row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(statement, i));
        switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER:
            row.insert(name, qint64(sqlite3_column_int64(statement, i)));
            break;
        case SQLITE_FLOAT:
            row.insert(name, sqlite3_column_double(statement, i));
            break;
        case SQLITE_TEXT:
            // The byte count is passed along so that text holding a zero byte is not cut off
            // there.
            row.insert(name,
                       QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)),
                                         sqlite3_column_bytes(statement, i)));
            break;
        case SQLITE_BLOB:
            row.insert(name,
                       QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, i)),
                                  sqlite3_column_bytes(statement, i)));
            break;
        default:
            // A NULL stays in the row as an entry, so the column is still named when the row is
            // inserted again.
            row.insert(name, nullptr);
        }
    }
    return row;
}

// Runs a query and keeps every row read before a failure; false when it stopped on one. Sets
// prepared to whether the statement could be prepared at all (a damaged schema cannot).
bool readRows(sqlite3 *db, const QString &sql, const QList<qint64> &args, QList<SqlRow> &rows, bool *prepared = nullptr)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const bool ok = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement, nullptr) == SQLITE_OK;
    if (prepared)
        *prepared = ok;
    if (!ok)
        return false;
    // SQLite numbers its parameters from 1, the list from 0.
    for (int i = 0; i < args.size(); ++i)
        sqlite3_bind_int64(statement, i + 1, args.at(i));
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        rows.append(rowOf(statement));
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

// Reads the highest id SQLite has recorded for an AUTOINCREMENT table; nothing comes back when
// that row is missing or unreadable. The table name is put into the SQL as text, so it must be a
// fixed name from this code.
std::optional<qint64> sequenceOf(sqlite3 *db, const QString &table)
{
    QList<SqlRow> rows;
    readRows(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = '%1'").arg(table), {}, rows);
    return rows.isEmpty() ? std::nullopt : rows.first().optionalInteger(QStringLiteral("seq"));
}

// Every row of the table that can be read, by id. A scan stops at the first damaged page; the
// rows behind it are still reachable one id at a time through the pages that lead to them.
QMap<qint64, SqlRow> readableRows(sqlite3 *db, const QString &table, bool &complete)
{
    QMap<qint64, SqlRow> byId;
    QList<SqlRow> scanned;
    bool prepared = false;
    complete = readRows(db, QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table), {}, scanned, &prepared);
    qint64 highest = 0;
    for (const SqlRow &row : std::as_const(scanned)) {
        if (const std::optional<qint64> id = row.optionalInteger(QStringLiteral("id"))) {
            byId.insert(*id, row);
            highest = std::max(highest, *id);
        }
    }
    // If even the scan could not be prepared, the queries by id would fail the same way, and the
    // long pass below is spared.
    if (complete || !prepared)
        return byId;
    // Past the highest id handed out, if that can still be read; else some way past the highest seen.
    const qint64 last = std::max(sequenceOf(db, table).value_or(0), highest + 100000);
    const QString sql = QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table);
    // With a recorded sequence of 500 and 200 as the highest id scanned, last is the larger of 500
    // and 100200, so the pass runs to 100200. A query that fails costs just its own id; the loop
    // goes on with the next.
    for (qint64 id = 1; id <= last; ++id) {
        if (byId.contains(id))
            continue;
        QList<SqlRow> rows;
        readRows(db, sql, { id }, rows);
        if (!rows.isEmpty())
            byId.insert(id, rows.first());
    }
    return byId;
}

// Runs one statement to its end and throws with SQLite's message if preparing, binding or stepping
// fails. The first failure stays in rc and skips the steps after it, so a statement with a missing
// value is not run.
void execOrThrow(sqlite3 *db, const QString &sql, const QList<SqlValue> &args = {})
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement, nullptr);
    for (int i = 0; rc == SQLITE_OK && i < args.size(); ++i) {
        const SqlValue &value = args.at(i);
        if (const auto *n = std::get_if<qint64>(&value))
            rc = sqlite3_bind_int64(statement, i + 1, *n);
        else if (const auto *d = std::get_if<double>(&value))
            rc = sqlite3_bind_double(statement, i + 1, *d);
        else if (const auto *t = std::get_if<QString>(&value)) {
            const QByteArray text = t->toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy: text is destroyed at the end of
            // this block, before the statement is stepped.
            rc = sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        } else if (const auto *b = std::get_if<QByteArray>(&value))
            rc = sqlite3_bind_blob(statement, i + 1, b->constData(), int(b->size()), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(statement, i + 1);
    }
    if (rc == SQLITE_OK) {
        // Rows a statement returns are dropped; only reaching the end counts.
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) { }
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    // Fetched before the statement is finalized, since later calls on the connection may replace
    // the message.
    const QString detail = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    if (rc != SQLITE_OK)
        throw Exception(QStringLiteral("%1 (code %2) while executing: %3").arg(detail).arg(rc).arg(sql));
}

// Builds the INSERT from the row's own columns, so three entries give three names and "?, ?, ?".
// The names come from columns() and the values from entries(), which must run in the same order. A
// column the target table lacks makes the insert throw.
void insertRow(sqlite3 *db, const QString &table, const SqlRow &row)
{
    QStringList marks;
    QList<SqlValue> values;
    for (const auto &entry : row.entries()) {
        marks << QStringLiteral("?");
        values << entry.second;
    }
    execOrThrow(db,
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(table, row.columns().join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                values);
}

// A document every passage of which was read: its row and its chunks as they were.
void keepWhole(sqlite3 *db, const SqlRow &documentRow, const QMap<qint64, SqlRow> &chunks, const QString &title,
               DatabaseRecovery::Report &report)
{
    // Both kinds of row are written as read, ids included, so each chunk's document_id still
    // points at this document.
    insertRow(db, QStringLiteral("documents"), documentRow);
    for (const SqlRow &chunk : chunks)
        insertRow(db, QStringLiteral("text_chunks"), chunk);
    ++report.documents;
    report.chunks += chunks.size();
    report.recoveredTitles << title;
}

// An empty list means the file passed. SQLite answers a sound file with the single line "ok" and a
// damaged one with a line for each problem, here ten at most. If the check itself breaks off, that
// error is returned, so a failed check is not mistaken for a pass.
QStringList quickCheck(sqlite3 *db)
{
    QList<SqlRow> rows;
    if (!readRows(db, QStringLiteral("PRAGMA quick_check(10)"), {}, rows))
        return { QString::fromUtf8(sqlite3_errmsg(db)) };
    QStringList problems;
    for (const SqlRow &row : std::as_const(rows)) {
        const QString line = row.optionalText(QStringLiteral("quick_check")).value_or(QString());
        if (line != QLatin1String("ok"))
            problems << line;
    }
    return problems;
}

// A kept copy is named "{milliseconds of its import}_{original file name}".
struct KeptCopy
{
    QString path;
    qint64 importedAtMs = 0;
    QString originalName;
};

// "1700000000000_my_book.pdf" gives 1700000000000 and "my_book.pdf", since only the first
// underscore separates. Without an underscore, with one at the very start, or with something other
// than a number before it, ok stays false and the file is not taken for a kept copy.
std::optional<KeptCopy> keptCopyOf(const QFileInfo &file)
{
    const QString name = file.fileName();
    const qsizetype separator = name.indexOf(QLatin1Char('_'));
    bool ok = false;
    const qint64 ms = separator > 0 ? name.left(separator).toLongLong(&ok) : 0;
    if (!ok)
        return std::nullopt;
    return KeptCopy { file.absoluteFilePath(), ms, name.mid(separator + 1) };
}

// The copies in the imports folder that no readable document refers to, oldest import first;
// copies of imports still marked as unfinished were never documents.
QList<KeptCopy> unclaimedCopies(const QString &importsFolder, const QSet<QString> &claimed)
{
    QList<KeptCopy> copies;
    // QDir takes an empty path for the current directory, whose files must not be mistaken for
    // imports.
    if (importsFolder.isEmpty())
        return copies;
    const QDir folder(importsFolder);
    const QDir marks(folder.filePath(QStringLiteral(".unfinished")));
    for (const QFileInfo &file : folder.entryInfoList(QDir::Files, QDir::Name)) {
        // The claimed paths were cleaned the same way, so different spellings of one path still
        // match. An unfinished import is marked by a file of the same name in the .unfinished
        // folder.
        if (claimed.contains(QDir::cleanPath(file.absoluteFilePath())) || marks.exists(file.fileName()))
            continue;
        if (const std::optional<KeptCopy> copy = keptCopyOf(file))
            copies << *copy;
    }
    // Stable, so copies with the same import time keep the name order of the listing.
    std::stable_sort(copies.begin(), copies.end(),
                     [](const KeptCopy &a, const KeptCopy &b) { return a.importedAtMs < b.importedAtMs; });
    return copies;
}

// The title an import gives a file by its name: the name without its extension, separators as spaces.
QString titleFromFileName(const QString &fileName)
{
    // "my-book_v1.2.pdf" has the base "my-book_v1.2" and becomes "my book v1 2".
    const QString base = QFileInfo(fileName).completeBaseName();
    QString title = base;
    title.replace(u'-', u' ').replace(u'_', u' ').replace(u'.', u' ');
    title = title.simplified();
    // A name of separators only, such as "---.txt", would leave an empty title and keeps its base
    // "---"; ".txt" has no base either and keeps the full name.
    return title.isEmpty() ? (base.isEmpty() ? fileName : base) : title;
}

// Makes a title from the first eight words, with an ellipsis only if there are more. Line breaks
// and runs of spaces are collapsed first, so the title stays on one line.
QString titleFromText(const QString &text)
{
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString start = words.mid(0, 8).join(QLatin1Char(' '));
    return QStringLiteral("Recovered: ") + (words.size() > 8 ? start + QStringLiteral("…") : start);
}

// Compares the lower-cased extension with the known type names, so "Book.TXT" and "book.txt" give
// the same type. An unknown or missing extension falls back to txt.
FileType fileTypeOf(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const FileType type : FileTypes::all) {
        if (FileTypes::name(type) == suffix)
            return type;
    }
    return FileType::txt;
}

// Deletes before inserting because sqlite_sequence has no unique key on the name: a second INSERT
// would add a second row. Whether a row is there already depends on whether anything was inserted
// into the table.
void setSequence(sqlite3 *db, const QString &table, qint64 value)
{
    execOrThrow(db, QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), { table });
    execOrThrow(db, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"), { table, value });
}

} // namespace

DatabaseRecovery::DatabaseRecovery(QString databasesFolder, QString importsFolder)
    : _databasesFolder(std::move(databasesFolder))
    , _importsFolder(std::move(importsFolder))
{
}

QString DatabaseRecovery::databasePath() const
{
    return QDir(_databasesFolder).filePath(QStringLiteral("quillwave.db"));
}

// Moves the database and its companion files into the damaged folder under one time stamp and
// returns the new path, or an empty string when there is no database to move. No connection should
// have the file open meanwhile.
QString DatabaseRecovery::moveAside() const
{
    const QString source = databasePath();
    if (!QFileInfo::exists(source))
        return {};
    const QString folder = QDir(_databasesFolder).filePath(QStringLiteral("damaged"));
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Cannot create the folder %1").arg(folder));
    // Milliseconds are part of the stamp so that two moves within a second get different names;
    // QFile::rename would refuse a name already taken.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString target = QDir(folder).filePath(QStringLiteral("quillwave-%1.db").arg(stamp));
    // The journal travels with its file: left beside a new database it would be played into it.
    for (const QString &suffix : CompanionSuffixes) {
        // The empty suffix stands for the database file itself and comes first. The companions
        // exist only in some states, so a missing one is passed over.
        if (!QFileInfo::exists(source + suffix))
            continue;
        if (!QFile::rename(source + suffix, target + suffix))
            throw Exception(QStringLiteral("Cannot move %1 to %2").arg(source + suffix, target + suffix));
    }
    qCWarning(lcStorage) << "moved the damaged database aside to" << target;
    return target;
}

// Puts a checked copy of the backup in the database's place and returns where the damaged file
// went. The backup itself is only read, so it remains for another try.
QString DatabaseRecovery::restore(const QString &backupPath) const
{
    const QString partial = databasePath() + QStringLiteral(".restoring");
    // QFile::copy does not overwrite, so a copy left by an earlier attempt would make this one
    // fail.
    QFile::remove(partial);
    if (!QFile::copy(backupPath, partial))
        throw Exception(QStringLiteral("Cannot copy the backup %1").arg(backupPath));
    // QFile::copy carries the backup's permissions over; a read-only backup would otherwise become
    // a database that cannot be written.
    QFile(partial).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        // The inner scope closes this connection before the file is renamed.
        Connection check;
        if (sqlite3_open_v2(QFile::encodeName(partial).constData(), &check.db, SQLITE_OPEN_READONLY, nullptr)
                != SQLITE_OK
            || !quickCheck(check.db).isEmpty()) {
            QFile::remove(partial);
            throw Exception(QStringLiteral("The backup %1 is damaged too").arg(backupPath));
        }
    }
    // Comes after the check, so a damaged backup leaves the current database untouched, and before
    // the rename, which needs the name to be free.
    const QString aside = moveAside();
    if (!QFile::rename(partial, databasePath()))
        throw Exception(QStringLiteral("Cannot put the backup in place of %1").arg(databasePath()));
    qCInfo(lcStorage) << "restored the database from" << backupPath;
    return aside;
}

// Works in three stages: read what is readable, build a new library from it, swap the files. An
// exception in the first two leaves the damaged database under its own name, so recovery can be
// tried again.
DatabaseRecovery::Report DatabaseRecovery::recover() const
{
    Report report;
    QMap<qint64, SqlRow> documentRows, chunkRows;
    std::optional<SqlRow> settingsRow;
    qint64 documentSequence = 0, chunkSequence = 0;
    {
        Connection damaged;
        // Opened for writing although it is only queried, because SQLite may first have to roll
        // back a journal left by a crash. Without the CREATE flag a missing file is an error
        // instead of a new empty database.
        if (sqlite3_open_v2(QFile::encodeName(databasePath()).constData(), &damaged.db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK)
            throw Exception(QStringLiteral("Cannot open %1: %2")
                                .arg(databasePath(), QString::fromUtf8(sqlite3_errmsg(damaged.db))));
        bool documentsWhole = false, chunksWhole = false;
        documentRows = readableRows(damaged.db, QStringLiteral("documents"), documentsWhole);
        chunkRows = readableRows(damaged.db, QStringLiteral("text_chunks"), chunksWhole);
        QList<SqlRow> settings;
        readRows(damaged.db, QStringLiteral("SELECT * FROM settings WHERE id = 1"), {}, settings);
        if (!settings.isEmpty())
            settingsRow = settings.first();
        // Zero stands for a sequence that cannot be read; the highest ids found are taken into
        // account later.
        documentSequence = sequenceOf(damaged.db, QStringLiteral("documents")).value_or(0);
        chunkSequence = sequenceOf(damaged.db, QStringLiteral("text_chunks")).value_or(0);
        // Settings alone are enough to go on. With nothing at all, an empty library would replace
        // the damaged one, so this stops first.
        if (documentRows.isEmpty() && chunkRows.isEmpty() && !settingsRow)
            throw Exception(QStringLiteral("Nothing could be read from %1").arg(databasePath()));
    }

    // Chunks by document, in reading order.
    QHash<qint64, QMap<qint64, SqlRow>> chunksOf;
    for (const SqlRow &row : std::as_const(chunkRows)) {
        const auto documentId = row.optionalInteger(QStringLiteral("document_id"));
        const auto index = row.optionalInteger(QStringLiteral("chunk_index"));
        // A chunk without its document, index or text cannot be placed and is left out. If two
        // chunks claim the same index, the one with the higher id stays, as the rows come in id
        // order and insert replaces.
        if (documentId && index && row.optionalText(QStringLiteral("text")))
            chunksOf[*documentId].insert(*index, row);
    }

    const QString folder = QDir(_databasesFolder).filePath(QStringLiteral("recovering"));
    QDir(folder).removeRecursively(); // only ever holds an earlier attempt of ours
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Cannot create the folder %1").arg(folder));
    const QString fresh = QDir(folder).filePath(QStringLiteral("quillwave.db"));
    {
        Connection out;
        // The tables must be ready once this returns, since the inserts below create none.
        out.db = DatabaseRepository::openFile(fresh);
        // Everything up to COMMIT is one transaction. An exception closes the connection without
        // committing, and the next attempt clears the folder.
        execOrThrow(out.db, QStringLiteral("BEGIN IMMEDIATE"));

        if (settingsRow) {
            try {
                // Read through AppSettings instead of copied, so values it rejects are not carried
                // over. A failure here is logged and the documents are still recovered.
                const AppSettings settings = AppSettings::fromMap(*settingsRow);
                SqlRow row { { QStringLiteral("id"), qint64(1) } };
                const SqlRow values = settings.toMap(); // kept alive for the loop
                for (const auto &entry : values.entries())
                    row.insert(entry.first, entry.second);
                // The fresh database may already hold a settings row, which would clash with id 1.
                execOrThrow(out.db, QStringLiteral("DELETE FROM settings"));
                insertRow(out.db, QStringLiteral("settings"), row);
            } catch (const std::exception &e) {
                qCWarning(lcStorage) << "the settings could not be recovered:" << textOf(e);
            }
        }

        // Ids are never handed out twice: the audio cache is kept by document id.
        qint64 nextDocumentId = std::max(documentSequence, documentRows.isEmpty() ? 0 : documentRows.lastKey()) + 1;
        qint64 highestChunkId = std::max(chunkSequence, chunkRows.isEmpty() ? 0 : chunkRows.lastKey());
        // Chunks may name a document beyond the other sources: with a sequence of 0, 7 as the
        // highest row and chunks of document 9, the next id goes from 8 to 10.
        for (auto it = chunksOf.cbegin(); it != chunksOf.cend(); ++it)
            nextDocumentId = std::max(nextDocumentId, it.key() + 1);
        // Incomplete documents wait here until the whole ones are written, and are then given
        // their new ids in one place, whether or not their row survived.
        QList<std::pair<Document, QList<SqlRow>>> shortened;
        QSet<QString> claimed;
        for (auto it = documentRows.cbegin(); it != documentRows.cend(); ++it) {
            Document document;
            try {
                document = Document::fromMap(it.value());
            } catch (const std::exception &e) {
                qCWarning(lcStorage) << "document" << it.key() << "cannot be read:" << textOf(e);
                ++report.lostDocuments;
                continue;
            }
            // Claimed even if no chunk turns up below, so the copy of a lost document is neither
            // paired with other passages nor counted as lost a second time.
            claimed.insert(QDir::cleanPath(document.localFilePath));
            const QMap<qint64, SqlRow> chunks = chunksOf.value(it.key());
            if (chunks.isEmpty()) {
                qCWarning(lcStorage) << "no chunk of" << document.title << "can be read; its copy stays at"
                                     << document.localFilePath;
                ++report.lostDocuments;
                report.lostTitles << document.title;
                continue;
            }
            // Indexes are unique map keys, so n chunks running from 0 to n - 1 have no gap. With a
            // total of 5 and indexes 0, 1, 3 and 4 the size is 4, and the document counts as
            // incomplete.
            const bool whole = chunks.size() == document.totalChunks && chunks.firstKey() == 0
                && chunks.lastKey() == document.totalChunks - 1;
            if (whole) {
                keepWhole(out.db, it.value(), chunks, document.title, report);
            } else {
                shortened.append({ document, chunks.values() });
            }
        }

        // Passages whose document row is lost. The copies no readable row names are theirs: paired
        // in import order when there is one for each, since ids and copy names both grow with
        // the time of import; otherwise they are named after their first words.
        QList<qint64> orphans;
        for (auto it = chunksOf.cbegin(); it != chunksOf.cend(); ++it) {
            if (!documentRows.contains(it.key()))
                orphans << it.key();
        }
        // QHash has no order of its own; pairing by position needs the ids ascending, as the
        // copies are sorted by import time.
        std::sort(orphans.begin(), orphans.end());
        QList<KeptCopy> copies = unclaimedCopies(_importsFolder, claimed);
        // Two groups of passages and three copies are not paired at all: one copy too many could
        // shift every pair after it.
        const bool paired = !orphans.isEmpty() && copies.size() == orphans.size();
        const LocalDateTime now = LocalDateTime::now();
        for (qsizetype o = 0; o < orphans.size(); ++o) {
            const QMap<qint64, SqlRow> &chunks = chunksOf[orphans.at(o)];
            Document document;
            if (paired) {
                const KeptCopy &copy = copies.at(o);
                document.title = titleFromFileName(copy.originalName);
                document.originalFileName = copy.originalName;
                document.fileType = fileTypeOf(copy.originalName);
                document.localFilePath = copy.path;
                const QDateTime at = QDateTime::fromMSecsSinceEpoch(copy.importedAtMs);
                // The last argument takes the milliseconds times 1000, so 250 ms are passed as
                // 250000.
                document.importedAt = LocalDateTime(at.date(), at.time().hour(), at.time().minute(), at.time().second(),
                                                    at.time().msec() * 1000);
            } else {
                // The first chunk is the lowest index that survived, not necessarily the opening
                // of the document. Its text is present, because chunks without text were left out
                // when they were grouped.
                document.title = titleFromText(chunks.first().requireText(QStringLiteral("text")));
                document.originalFileName = document.title;
                document.importedAt = now;
            }
            document.updatedAt = now;
            // The stored total went with the row, so whole can only mean indexes from 0 without a
            // gap.
            const bool whole = chunks.firstKey() == 0 && chunks.lastKey() == chunks.size() - 1;
            if (whole) {
                // The same id: the audio cached for it still belongs to these passages.
                document.id = orphans.at(o);
                document.totalChunks = chunks.size();
                keepWhole(out.db, document.toMap(), chunks, document.title, report);
            } else {
                shortened.append({ document, chunks.values() });
            }
            // Listed here in addition to recoveredTitles, for whole and incomplete documents
            // alike, because the row was made anew.
            report.rebuiltTitles << document.title;
        }
        // With no passages left to be theirs, copies no row names are documents lost whole; beside
        // passages that could not be paired with them, which is which cannot be told.
        if (orphans.isEmpty()) {
            // Copies of documents whose row was read are already claimed, so these belong to no
            // known document.
            for (const KeptCopy &copy : std::as_const(copies)) {
                ++report.lostDocuments;
                report.lostTitles << titleFromFileName(copy.originalName);
            }
        } else if (!paired && !copies.isEmpty()) {
            qCWarning(lcStorage) << copies.size() << "kept copies and" << orphans.size()
                                 << "documents without their row could not be paired";
        }
        for (auto &[document, chunks] : shortened) {
            // The place is kept as the first chunk still there at or after it.
            qint64 place = 0;
            // If chunks 0, 1, 4 and 5 survive and the reader was at 4, two lie before it, so the
            // place becomes 2, which is the old chunk 4.
            for (const SqlRow &chunk : std::as_const(chunks)) {
                if (chunk.requireInteger(QStringLiteral("chunk_index")) < document.currentChunkIndex)
                    ++place;
            }
            // A new id, because the passages are renumbered and audio cached under the old id
            // would no longer match them.
            document.id = nextDocumentId++;
            document.totalChunks = chunks.size();
            // If the chunks at and after the old place are all gone, place equals the number of
            // chunks; the last one is used instead.
            document.currentChunkIndex = std::min(place, document.totalChunks - 1);
            // Worked out again from the new numbers: place 2 of 4 chunks gives 50 percent.
            document.progressPercent = double(document.currentChunkIndex) / double(document.totalChunks) * 100.0;
            insertRow(out.db, QStringLiteral("documents"), document.toMap());
            // The chunks are in index order and are numbered without gaps, so 0, 1, 4, 5 become 0,
            // 1, 2, 3. Their ids start above the highest known one and cannot collide with the
            // chunks kept as they were.
            for (qsizetype i = 0; i < chunks.size(); ++i) {
                insertRow(out.db, QStringLiteral("text_chunks"),
                          SqlRow { { QStringLiteral("id"), ++highestChunkId },
                                   { QStringLiteral("document_id"), *document.id },
                                   { QStringLiteral("chunk_index"), qint64(i) },
                                   { QStringLiteral("text"), chunks.at(i).requireText(QStringLiteral("text")) } });
            }
            ++report.documents;
            ++report.shortDocuments;
            report.chunks += chunks.size();
            report.recoveredTitles << document.title;
            report.shortTitles << document.title;
        }
        // The sequence holds the last id used, while nextDocumentId is the next one to give;
        // highestChunkId is already a last used id.
        setSequence(out.db, QStringLiteral("documents"), nextDocumentId - 1);
        setSequence(out.db, QStringLiteral("text_chunks"), highestChunkId);
        execOrThrow(out.db, QStringLiteral("COMMIT"));
        // Checked after the commit but before the old file is moved, so a bad result leaves the
        // damaged database in place.
        const QStringList problems = quickCheck(out.db);
        if (!problems.isEmpty())
            throw Exception(QStringLiteral("The recovered library is not whole: ") + problems.join(QLatin1Char(';')));
    }

    // Both connections are closed by now, as their scopes have ended, so the files can be renamed.
    report.damagedCopy = moveAside();
    if (!QFile::rename(fresh, databasePath()))
        throw Exception(QStringLiteral("Cannot put the recovered library in place of %1").arg(databasePath()));
    // The new database has been moved out by the rename; only the working folder and anything left
    // in it go.
    QDir(folder).removeRecursively();
    qCInfo(lcStorage) << "recovered" << report.documents << "documents with" << report.chunks << "chunks;"
                      << report.lostDocuments << "lost," << report.shortDocuments << "incomplete";
    return report;
}
