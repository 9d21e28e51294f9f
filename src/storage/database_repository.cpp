// SPDX-License-Identifier: GPL-3.0-or-later
#include "database_repository.h"

#include "models/storage_exceptions.h"
#include "storage/database_backups.h"
#include "utils/logging.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Keeps the library in one SQLite file: documents, their chunks, chapters, bookmarks, languages,
// voices, pronunciation lists and settings. A public call goes as a job to _executor, mostly
// through _run, which opens the file on first use, hands the connection to the job and reports
// damage to a listener. Inside the job, SQL passes through the small helpers below, where an
// SQLite failure becomes a SqliteException; most writes go through _executeWithRetry, which tries
// twice. Jobs share the connection _db, the chunk starts kept in memory and the _closed flag, so
// these belong inside jobs. Once close() has run, the file is not opened again.
const QString OpenFailureMessage = QStringLiteral("Failed to initialize database. The database could not be prepared.");

// Long enough for another connection's write (a whole import's chunks) to finish, short enough
// that a database held for good is reported while the user still waits for an answer.
constexpr int BusyTimeoutMs = 5000;

// Turns an SQLite result code into a SqliteException that carries the code and the system errno.
// The connection keeps just its latest error, so this has to run right after the failed call,
// before another call on the same connection replaces the text.
[[noreturn]] void throwSqlite(sqlite3 *db, int code, const QString &sql)
{
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    const int systemErrno = db ? sqlite3_system_errno(db) : 0;
    throw SqliteException(QStringLiteral("%1 (code %2) while executing: %3").arg(detail).arg(code).arg(sql), code,
                          systemErrno);
}

// A prepared statement, finalised when it goes out of scope.
class Statement
{
public:
    // When preparing fails, the exception leaves the constructor and the destructor does not run;
    // nothing leaks, because SQLite leaves _stmt null in that case. The SQL text is kept for the
    // message of a later failure.
    Statement(sqlite3 *db, const QString &sql)
        : _db(db)
        , _sql(sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &_stmt, nullptr);
        if (rc != SQLITE_OK)
            throwSqlite(db, rc, sql);
    }
    ~Statement() { sqlite3_finalize(_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Binds one value by the type it holds. Indexes start at 1, as SQLite counts parameters.
    void bind(int index, const SqlValue &value)
    {
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(value)) {
            rc = sqlite3_bind_null(_stmt, index);
        } else if (const auto *i = std::get_if<qint64>(&value)) {
            rc = sqlite3_bind_int64(_stmt, index, *i);
        } else if (const auto *d = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(_stmt, index, *d);
        } else if (const auto *s = std::get_if<QString>(&value)) {
            const QByteArray utf8 = s->toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy. The UTF-8 bytes are a local that is
            // gone before the statement is stepped, so binding them without a copy would leave a
            // dangling pointer.
            rc = sqlite3_bind_text(_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else if (const auto *b = std::get_if<QByteArray>(&value)) {
            rc = sqlite3_bind_blob(_stmt, index, b->constData(), int(b->size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            throwSqlite(_db, rc, _sql);
    }

    // The value at list position 0 goes to parameter 1, and so on, so the list has to follow the
    // order of the marks in the SQL. Parameters given no value stay NULL.
    void bindAll(const QList<SqlValue> &values)
    {
        for (int i = 0; i < values.size(); ++i)
            bind(i + 1, values.at(i));
    }

    // Steps once; true while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Everything other than a row or the end counts as a failure, including a database that is
        // still locked when the busy timeout has passed.
        throwSqlite(_db, rc, _sql);
    }

    // Makes the statement ready for another round: SQLite refuses new bindings on a statement that
    // was stepped and not reset. Clearing the bindings sets them to NULL, so no value of the
    // previous row can slip into the next. The result of the reset is not looked at, since step()
    // has already thrown on an error.
    void reset()
    {
        sqlite3_reset(_stmt);
        sqlite3_clear_bindings(_stmt);
    }

    // Copies the current row out of SQLite, whose column pointers hold just until the next step.
    // The type is taken from each value and not from the column's declaration, because SQLite
    // stores a type with every value.
    SqlRow row() const
    {
        SqlRow row;
        const int count = sqlite3_column_count(_stmt);
        for (int i = 0; i < count; ++i) {
            const QString name = QString::fromUtf8(sqlite3_column_name(_stmt, i));
            switch (sqlite3_column_type(_stmt, i)) {
            case SQLITE_INTEGER:
                row.insert(name, qint64(sqlite3_column_int64(_stmt, i)));
                break;
            case SQLITE_FLOAT:
                row.insert(name, sqlite3_column_double(_stmt, i));
                break;
            case SQLITE_TEXT:
                row.insert(name,
                           QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(_stmt, i)),
                                             sqlite3_column_bytes(_stmt, i)));
                break;
            case SQLITE_BLOB:
                row.insert(name,
                           QByteArray(static_cast<const char *>(sqlite3_column_blob(_stmt, i)),
                                      sqlite3_column_bytes(_stmt, i)));
                break;
            // What remains here is SQLITE_NULL.
            default:
                row.insert(name, nullptr);
            }
        }
        return row;
    }

private:
    sqlite3 *_db;
    QString _sql;
    sqlite3_stmt *_stmt = nullptr;
};

void exec(sqlite3 *db, const QString &sql, const QList<SqlValue> &args = {})
{
    Statement statement(db, sql);
    statement.bindAll(args);
    while (statement.step()) { }
}

// Reads all rows into memory and finalises the statement before returning. The caller can
// therefore write, commit or close while going through the result, with no read still open on the
// connection.
QList<SqlRow> query(sqlite3 *db, const QString &sql, const QList<SqlValue> &args = {})
{
    Statement statement(db, sql);
    statement.bindAll(args);
    QList<SqlRow> rows;
    while (statement.step())
        rows.append(statement.row());
    return rows;
}

// SQLite keeps this number in the file header; in a newly created file it is 0, which makes
// openFile run the schema steps from the first.
qint64 userVersion(sqlite3 *db)
{
    return query(db, QStringLiteral("PRAGMA user_version")).value(0).requireInteger(QStringLiteral("user_version"));
}

// Column names are our own constants from the records' row forms, never outside input.
QString insertSql(const QString &table, const SqlRow &row)
{
    // The names and the marks follow the order of row.columns(), and valuesOf supplies the values
    // from the same row, so both have to be given the same row. A row with title and file_type
    // gives "INSERT INTO documents (title, file_type) VALUES (?, ?)".
    const QStringList columns = row.columns();
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

QList<SqlValue> valuesOf(const SqlRow &row)
{
    QList<SqlValue> values;
    for (const auto &entry : row.entries())
        values.append(entry.second);
    return values;
}

// The table as steps 1 and 2 make it. Step 2 copies rows by position, so this list has to keep the
// columns and the order of a version 1 table; newer columns, such as language, are added by their
// own steps instead.
const QString DocumentsDefinition
    = QStringLiteral("(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "title TEXT NOT NULL, "
                     "original_file_name TEXT NOT NULL, "
                     "file_type TEXT NOT NULL CHECK(file_type IN ('txt', 'pdf', 'docx', 'epub')), "
                     "local_file_path TEXT NOT NULL, "
                     "imported_at TEXT NOT NULL, "
                     "updated_at TEXT NOT NULL, "
                     "last_opened_at TEXT, "
                     "total_chunks INTEGER NOT NULL DEFAULT 0, "
                     "current_chunk_index INTEGER NOT NULL DEFAULT 0, "
                     "progress_percent REAL NOT NULL DEFAULT 0.0)");

bool hasColumn(const QList<SqlRow> &tableInfo, const QString &name)
{
    for (const SqlRow &row : tableInfo) {
        if (row.optionalText(QStringLiteral("name")) == name)
            return true;
    }
    return false;
}

// Brings the schema from version step - 1 to step. openFile calls this in ascending order inside
// one exclusive transaction and stores the new version at the end, so a step that throws leaves
// the file at its old version with none of the changes.
void runSchemaStep(sqlite3 *db, qint64 step)
{
    switch (step) {
    case 1:
        exec(db, QStringLiteral("CREATE TABLE documents ") + DocumentsDefinition);
        exec(db,
             QStringLiteral("CREATE TABLE text_chunks ("
                            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "document_id INTEGER NOT NULL, "
                            "chunk_index INTEGER NOT NULL, "
                            "text TEXT NOT NULL, "
                            "audio_cache_path TEXT, "
                            "duration_ms INTEGER, "
                            "FOREIGN KEY (document_id) REFERENCES documents(id) ON DELETE CASCADE, "
                            "UNIQUE(document_id, chunk_index))"));
        // The CHECK allows a single row, with id 1. getSettings and updateSettings both address
        // the settings by that id.
        exec(db,
             QStringLiteral("CREATE TABLE settings ("
                            "id INTEGER PRIMARY KEY CHECK(id = 1), "
                            "selected_voice TEXT NOT NULL DEFAULT 'en_US-amy-medium', "
                            "speech_rate REAL NOT NULL DEFAULT 1.0, "
                            "theme TEXT NOT NULL DEFAULT 'light' CHECK(theme IN ('light', 'dark')), "
                            "cache_enabled INTEGER NOT NULL DEFAULT 1, "
                            "font_size REAL NOT NULL DEFAULT 18.0, "
                            "sleep_timer_enabled INTEGER NOT NULL DEFAULT 0, "
                            "sleep_timer_minutes INTEGER NOT NULL DEFAULT 15)"));
        exec(db, QStringLiteral("CREATE INDEX idx_chunks_document ON text_chunks(document_id, chunk_index)"));
        exec(db, QStringLiteral("CREATE INDEX idx_documents_last_opened ON documents(last_opened_at DESC)"));
        // The columns not named here, font_size and the two of the sleep timer, take the defaults
        // of the table definition.
        exec(db,
             QStringLiteral(
                 "INSERT INTO settings (id, selected_voice, speech_rate, theme, cache_enabled) VALUES (?, ?, ?, ?, ?)"),
             { qint64(1), QStringLiteral("en_US-amy-medium"), 1.0, QStringLiteral("light"), qint64(1) });
        return;
    // Rebuilds documents under a temporary name and then swaps the names, since SQLite cannot
    // alter a CHECK constraint in place. The ids are copied along, so the chunks still point at
    // their documents. A new file passes through here too, with an empty table.
    case 2:
        exec(db, QStringLiteral("CREATE TABLE documents_new ") + DocumentsDefinition);
        exec(db, QStringLiteral("INSERT INTO documents_new SELECT * FROM documents"));
        exec(db, QStringLiteral("DROP TABLE documents"));
        exec(db, QStringLiteral("ALTER TABLE documents_new RENAME TO documents"));
        // Dropping the old table took its indexes with it, so this one is made again on the
        // renamed table.
        exec(db, QStringLiteral("CREATE INDEX idx_documents_last_opened ON documents(last_opened_at DESC)"));
        return;
    case 3:
        // A file created by step 1 above has font_size from the start, so the column is added just
        // where it is missing.
        if (!hasColumn(query(db, QStringLiteral("PRAGMA table_info(settings)")), QStringLiteral("font_size")))
            exec(db, QStringLiteral("ALTER TABLE settings ADD COLUMN font_size REAL NOT NULL DEFAULT 18.0"));
        return;
    case 4: {
        // The list is read once for both checks. Adding the first column cannot change the answer
        // for the second.
        const QList<SqlRow> info = query(db, QStringLiteral("PRAGMA table_info(settings)"));
        if (!hasColumn(info, QStringLiteral("sleep_timer_enabled")))
            exec(db, QStringLiteral("ALTER TABLE settings ADD COLUMN sleep_timer_enabled INTEGER NOT NULL DEFAULT 0"));
        if (!hasColumn(info, QStringLiteral("sleep_timer_minutes")))
            exec(db, QStringLiteral("ALTER TABLE settings ADD COLUMN sleep_timer_minutes INTEGER NOT NULL DEFAULT 15"));
        return;
    }
    case 5: {
        // Chapters and bookmarks are positions in the chunks: a chunk index and a UTF-16 offset.
        exec(db,
             QStringLiteral("CREATE TABLE IF NOT EXISTS chapters ("
                            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE, "
                            "ordinal INTEGER NOT NULL, "
                            "level INTEGER NOT NULL, "
                            "title TEXT NOT NULL, "
                            "chunk_index INTEGER NOT NULL, "
                            "char_offset INTEGER NOT NULL)"));
        exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_chapters_document ON chapters(document_id, ordinal)"));
        exec(db,
             QStringLiteral("CREATE TABLE IF NOT EXISTS bookmarks ("
                            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE, "
                            "chunk_index INTEGER NOT NULL, "
                            "char_offset INTEGER NOT NULL, "
                            "note TEXT NOT NULL DEFAULT '', "
                            "created_at TEXT NOT NULL)"));
        exec(
            db,
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_bookmarks_document ON bookmarks(document_id, chunk_index)"));
        // Neither column is in DocumentsDefinition, so a new file gets them here as well, after
        // steps 1 and 2 have made the table.
        const QList<SqlRow> info = query(db, QStringLiteral("PRAGMA table_info(documents)"));
        if (!hasColumn(info, QStringLiteral("current_char_offset")))
            exec(db, QStringLiteral("ALTER TABLE documents ADD COLUMN current_char_offset INTEGER NOT NULL DEFAULT 0"));
        // 0 for every document kept so far: their chapters are looked for when they are next opened.
        if (!hasColumn(info, QStringLiteral("chapters_looked_for")))
            exec(db, QStringLiteral("ALTER TABLE documents ADD COLUMN chapters_looked_for INTEGER NOT NULL DEFAULT 0"));
        return;
    }
    case 6: {
        // The language of each chunk and the main one of each document: null until found, which
        // an older document's are when it is next opened.
        if (!hasColumn(query(db, QStringLiteral("PRAGMA table_info(documents)")), QStringLiteral("language")))
            exec(db, QStringLiteral("ALTER TABLE documents ADD COLUMN language TEXT"));
        if (!hasColumn(query(db, QStringLiteral("PRAGMA table_info(text_chunks)")), QStringLiteral("language")))
            exec(db, QStringLiteral("ALTER TABLE text_chunks ADD COLUMN language TEXT"));
        // The voice chosen for one document ("Read this document with…"), for its main language.
        if (!hasColumn(query(db, QStringLiteral("PRAGMA table_info(documents)")), QStringLiteral("voice_id")))
            exec(db, QStringLiteral("ALTER TABLE documents ADD COLUMN voice_id TEXT"));
        // The voice chosen for each language in the settings.
        exec(db,
             QStringLiteral("CREATE TABLE IF NOT EXISTS language_voices (language TEXT PRIMARY KEY, "
                            "voice_id TEXT NOT NULL)"));
        return;
    }
    // SQLite treats NULLs as different from each other in a UNIQUE column. The constraint
    // therefore holds each document to one list but does not limit the rows without a document;
    // savePronunciationList keeps the global list single by deleting before it inserts.
    case 7:
        // The pronunciation lists, as text in their own format: one global (no document) and one
        // per document, which goes with its document.
        exec(db,
             QStringLiteral("CREATE TABLE pronunciation_lists ("
                            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "document_id INTEGER UNIQUE, "
                            "entries TEXT NOT NULL, "
                            "FOREIGN KEY (document_id) REFERENCES documents(id) ON DELETE CASCADE)"));
        return;
    }
    // Reached when SchemaVersion is raised without a case for the new step. openFile then rolls
    // back and closes the file.
    throw DatabaseInitializationException(
        QStringLiteral("Unknown migration version: %1. The database could not be prepared.").arg(step));
}

// The sentence is the same whatever went wrong; the actual cause travels beside it, as the detail
// and the storage problem given to DatabaseWriteException.
QString writeFailureMessage(const QString &operationText)
{
    return QStringLiteral("Write operation failed: ") + operationText
        + QStringLiteral(". This may be caused by insufficient storage space on your device.");
}

} // namespace

// Works out the path and touches no file; the first job opens the database. The path is built from
// the member because the parameter has been moved from by then, so _databasesFolder has to be
// initialised first.
DatabaseRepository::DatabaseRepository(QString databasesFolder)
    : _databasesFolder(std::move(databasesFolder))
    , _databasePath(QDir(_databasesFolder).filePath(QStringLiteral("quillwave.db")))
{
}

// Closes the connection in a job, like the other work on it, and blocks until that job is done.
// The job uses this object, so the destructor must not return before it has ended.
DatabaseRepository::~DatabaseRepository()
{
    _executor
        .submit([this] {
            if (_db) {
                sqlite3_close_v2(_db);
                _db = nullptr;
            }
        })
        .waitForFinished();
}

// The common way in for the public calls: opens the database if needed, runs the job with the
// connection and passes its result or exception on to the caller. checkIntegrity and close go to
// the executor directly, because they treat damage and opening differently.
template<typename Fn> auto DatabaseRepository::_run(Fn job) -> QCoro::Task<std::invoke_result_t<Fn, sqlite3 *>>
{
    std::exception_ptr failure;
    try {
        co_return co_await _executor.submit([this, job = std::move(job)]() mutable { return job(_openIfNeeded()); });
    } catch (const std::exception &e) {
        // Just damage goes on to the listener below. Other failures, such as a full disk or a lock
        // held too long, go straight to the caller.
        if (storageProblemOf(e) != StorageProblem::Damaged)
            throw;
        // The exception is kept so that the listener is called first and the caller still receives
        // the original one, with its type and details.
        failure = std::current_exception();
    }
    qCCritical(lcStorage) << "the database is damaged:" << textOf(failure);
    if (_damageListener)
        _damageListener();
    std::rethrow_exception(failure);
}

// Runs a write and, if it throws, runs it once more at once. The operation must therefore leave
// nothing behind when it fails: it is either a single statement or a transaction that rolls itself
// back. A second failure becomes a DatabaseWriteException that keeps the storage problem, from
// which _run recognises damage.
template<typename Fn>
auto DatabaseRepository::_executeWithRetry(Fn operation, const QString &operationText) -> std::invoke_result_t<Fn>
{
    try {
        // When set, the hook is told the operation and the number of the attempt. It is called
        // inside the try, so an exception from it counts as a failed write.
        if (_writeFaultHook)
            _writeFaultHook(operationText, 1);
        return operation();
    } catch (const std::exception &first) {
        qCDebug(lcStorage) << "write failed once, trying again:" << operationText << textOf(first);
    }
    try {
        if (_writeFaultHook)
            _writeFaultHook(operationText, 2);
        return operation();
    } catch (const std::exception &second) {
        qCWarning(lcStorage) << "write failed twice:" << operationText << textOf(second);
        throw DatabaseWriteException(writeFailureMessage(operationText), textOf(second), storageProblemOf(second));
    }
}

// Returns the open connection, or opens one. Belongs inside an executor job, since it replaces
// _db. After a failed opening _db is still null, so the next job tries again.
sqlite3 *DatabaseRepository::_openIfNeeded()
{
    // SQLite opens a file it may not write for reading only, and such a connection refuses every
    // write for as long as it is open: once the file can be written again, it is opened anew.
    if (_db && sqlite3_db_readonly(_db, "main") == 1
        && ::faccessat(AT_FDCWD, QFile::encodeName(_databasePath).constData(), W_OK, AT_EACCESS) == 0) {
        qCInfo(lcStorage) << "the database can be written again; opening it anew";
        sqlite3_close_v2(_db);
        _db = nullptr;
    }
    if (_db)
        return _db;
    try {
        _db = _open();
        return _db;
    } catch (const std::exception &e) {
        qCWarning(lcStorage) << "cannot open the database:" << textOf(e);
        // The wrapping changes the message for the user but hands on the storage problem, so
        // damage found while opening still reaches the check in _run.
        throw DatabaseInitializationException(OpenFailureMessage, textOf(e), storageProblemOf(e));
    }
}

sqlite3 *DatabaseRepository::_open()
{
    // Without this, a job queued after close() would quietly open the file again, or create a new
    // one if it had been moved away in the meantime.
    if (_closed)
        throw Exception(QStringLiteral("The database was closed"));
    if (!QFileInfo::exists(_databasePath)) {
        // A folder that cannot be made is said as such (a full disk, or a place that cannot be
        // written), not as a database that could not be prepared.
        errno = 0;
        if (!QDir().mkpath(_databasesFolder))
            throw FileWriteException(QStringLiteral("Cannot create the folder %1").arg(_databasesFolder), errno);
    }
    return openFile(_databasePath);
}

// Opens or creates the file at the path and brings its schema up to SchemaVersion. The caller owns
// the connection returned and has to close it; on a failure it is closed here and an exception is
// thrown. SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so two threads
// must not use it at the same time.
sqlite3 *DatabaseRepository::openFile(const QString &databasePath)
{
    sqlite3 *db = nullptr;
    const QByteArray path = QFile::encodeName(databasePath);
    const int rc = sqlite3_open_v2(path.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. It holds the error text,
        // so that is read first, and it still has to be closed. It is null when there was no
        // memory for it, and then the text comes from the code alone.
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        const int systemErrno = db ? sqlite3_system_errno(db) : 0;
        sqlite3_close_v2(db);
        throw SqliteException(QStringLiteral("%1 (code %2) while opening %3").arg(message).arg(rc).arg(databasePath),
                              rc, systemErrno);
    }
    // From here on failures carry the detailed code, for example 778 for a failed write instead of
    // the general I/O error 10. The low byte still holds the general code.
    sqlite3_extended_result_codes(db, 1);
    // Another program (or another instance) holding the database waits this long before a
    // statement gives up, instead of failing at once.
    sqlite3_busy_timeout(db, BusyTimeoutMs);

    // Tells the handler below whether BEGIN has succeeded and COMMIT has not, which is the one
    // stretch where there is something to roll back.
    bool inTransaction = false;
    try {
        // An upgrade from version 1 rebuilds `documents`; with foreign keys on, dropping the old table
        // would cascade into every chunk. SQLite ignores the switch inside a transaction, so it is
        // turned on after the schema transaction in that one case.
        const qint64 found = userVersion(db);
        const bool deferForeignKeys = found == 1;
        if (!deferForeignKeys)
            exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
        // The query in this branch reads the schema table, so a file whose schema cannot be read
        // fails here and not in some later job.
        if (found == SchemaVersion) {
            // The usual start: nothing to prepare, so no write lock is taken, and a start while
            // another instance reads or writes does not have to wait for it.
            query(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
            return db;
        }

        // EXCLUSIVE takes the lock at once, before the version is read again. Two instances
        // starting together therefore prepare the file one after the other, and the second finds
        // the work done.
        exec(db, QStringLiteral("BEGIN EXCLUSIVE"));
        inTransaction = true;
        // Read again under the lock: another instance started at the same moment may have
        // prepared the file in the meantime.
        const qint64 stored = userVersion(db);
        if (stored < SchemaVersion) {
            // Runs the missing steps in order: a new file starts at step 1, a file at version 4 at
            // step 5. They share one transaction, so the file ends up either fully upgraded or
            // unchanged.
            for (qint64 step = stored + 1; step <= SchemaVersion; ++step)
                runSchemaStep(db, step);
        }
        // Part of the same transaction as the steps, so the stored version and the tables change
        // together.
        if (stored != SchemaVersion)
            exec(db, QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
        exec(db, QStringLiteral("COMMIT"));
        inTransaction = false;

        if (deferForeignKeys)
            exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
        if (stored != SchemaVersion)
            qCInfo(lcStorage) << "database schema moved from version" << stored << "to" << SchemaVersion;
        return db;
    } catch (...) {
        // Called directly and not through exec, so a rollback that fails cannot throw and hide the
        // error that led here. The other rollbacks in this class are done the same way for the
        // same reason.
        if (inTransaction)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
        throw;
    }
}

// Returns the problems found, or an empty list for a whole database. It bypasses _run, so damage
// comes back as the answer and the damage listener is not called.
QCoro::Task<QStringList> DatabaseRepository::checkIntegrity()
{
    co_return co_await _executor.submit([this]() -> QStringList {
        try {
            sqlite3 *db = _openIfNeeded();
            QStringList problems;
            // quick_check is the shorter form of SQLite's integrity_check: it does not compare the
            // indexes with their tables. It stops after 10 problems and gives a single row "ok"
            // when there are none.
            for (const SqlRow &row : query(db, QStringLiteral("PRAGMA quick_check(10)"))) {
                const QString line = row.optionalText(QStringLiteral("quick_check")).value_or(QString());
                if (line != QLatin1String("ok"))
                    problems << line;
            }
            return problems;
        } catch (const std::exception &e) {
            // A file too damaged to be opened or checked is a finding as well, so its message
            // becomes the one entry in the list. Other failures say nothing about the state of the
            // file and are thrown.
            if (storageProblemOf(e) == StorageProblem::Damaged)
                return { textOf(e) };
            throw;
        }
    });
}

// Gives back nothing when no backup is due, else the result of DatabaseBackups::write. The backup
// is written from the open connection inside a job.
QCoro::Task<std::optional<QString>> DatabaseRepository::backUpIfDue(QDateTime now)
{
    co_return co_await _run([this, now](sqlite3 *db) -> std::optional<QString> {
        // A backup cut off by a kill (tens of megabytes) goes at the next start, due or not.
        DatabaseBackups::removeLeftovers(_databasesFolder);
        if (!DatabaseBackups::isDue(_databasesFolder, now))
            return std::nullopt;
        return DatabaseBackups::write(db, _databasesFolder, now);
    });
}

// Closing is final for this object, since _closed is never set back. The job goes to the executor
// directly, because _run would open the database just to close it. A second call finds _db null
// and does nothing more.
QCoro::Task<> DatabaseRepository::close()
{
    co_await _executor.submit([this] {
        _closed = true;
        if (_db) {
            sqlite3_close_v2(_db);
            _db = nullptr;
        }
    });
}

// The empty job makes _run open and prepare the file, so a caller can learn early whether the
// database is usable.
QCoro::Task<> DatabaseRepository::database()
{
    co_await _run([](sqlite3 *) {});
}

// Documents that were opened come first, the latest at the top. Those never opened follow; they
// all have NULL in last_opened_at, so imported_at decides among them, newest first.
QCoro::Task<QList<Document>> DatabaseRepository::getAllDocuments()
{
    co_return co_await _run([](sqlite3 *db) {
        QList<Document> documents;
        for (const SqlRow &row : query(db,
                                       QStringLiteral("SELECT * FROM documents ORDER BY "
                                                      "CASE WHEN last_opened_at IS NOT NULL THEN 0 ELSE 1 END ASC, "
                                                      "last_opened_at DESC, imported_at DESC")))
            documents.append(Document::fromMap(row));
        return documents;
    });
}

// Looks for actual rows in text_chunks and not at total_chunks, so a document that claims chunks
// but has none stored is found too.
QCoro::Task<QList<Document>> DatabaseRepository::getDocumentsWithoutChunks()
{
    co_return co_await _run([](sqlite3 *db) {
        QList<Document> documents;
        for (const SqlRow &row :
             query(db,
                   QStringLiteral("SELECT * FROM documents WHERE NOT EXISTS "
                                  "(SELECT 1 FROM text_chunks WHERE text_chunks.document_id = documents.id)")))
            documents.append(Document::fromMap(row));
        return documents;
    });
}

// Takes the connection as an argument so that other methods, such as saveReadingPosition, can read
// the document within the job they are already running.
std::optional<Document> DatabaseRepository::_getDocument(sqlite3 *db, qint64 id)
{
    const QList<SqlRow> rows = query(db, QStringLiteral("SELECT * FROM documents WHERE id = ?"), { id });
    if (rows.isEmpty())
        return std::nullopt;
    return Document::fromMap(rows.first());
}

QCoro::Task<std::optional<Document>> DatabaseRepository::getDocument(qint64 id)
{
    co_return co_await _run([this, id](sqlite3 *db) { return _getDocument(db, id); });
}

QCoro::Task<qint64> DatabaseRepository::insertDocument(Document document)
{
    co_return co_await _run([this, document](sqlite3 *db) {
        SqlRow row = document.toMap();
        // Without an id in the row, SQLite assigns the next one; AUTOINCREMENT never hands out the
        // id of a deleted document again.
        row.remove(QStringLiteral("id"));
        const QString text = QStringLiteral("insert document \"%1\"").arg(document.title);
        return _executeWithRetry(
            [&] {
                exec(db, insertSql(QStringLiteral("documents"), row), valuesOf(row));
                // Holds the id of the latest insert on this connection, so it has to be read
                // before anything else is inserted.
                return qint64(sqlite3_last_insert_rowid(db));
            },
            text);
    });
}

// Writes every column that toMap gives, so an older copy of the document overwrites newer values
// in those columns. Columns outside toMap keep theirs.
QCoro::Task<> DatabaseRepository::updateDocument(Document document)
{
    co_await _run([this, document](sqlite3 *db) {
        const SqlRow row = document.toMap();
        const qint64 id = document.id.value_or(-1);
        QStringList assignments;
        for (const QString &column : row.columns())
            assignments << column + QStringLiteral(" = ?");
        QList<SqlValue> args = valuesOf(row);
        // A document without an id binds NULL here. "id = NULL" is true for no row, so the update
        // changes nothing and reports no error.
        args.append(document.id ? SqlValue(*document.id) : SqlValue(nullptr));
        const QString text
            = QStringLiteral("update document id=") + (document.id ? QString::number(id) : QStringLiteral("null"));
        _executeWithRetry(
            [&] {
                exec(db,
                     QStringLiteral("UPDATE documents SET %1 WHERE id = ?").arg(assignments.join(QStringLiteral(", "))),
                     args);
            },
            text);
    });
}

// Chunks, chapters, bookmarks and the document's pronunciation list go with it through ON DELETE
// CASCADE, which works because openFile turns foreign keys on for the connection.
QCoro::Task<> DatabaseRepository::deleteDocument(qint64 id)
{
    co_await _run([this, id](sqlite3 *db) {
        // Forgotten before the delete. Should the delete fail, the starts are simply read again
        // when they are next needed.
        _chunkStartsByDocument.remove(id);
        _executeWithRetry([&] { exec(db, QStringLiteral("DELETE FROM documents WHERE id = ?"), { id }); },
                          QStringLiteral("delete document id=%1").arg(id));
    });
}

// An empty list can mean that the document has no chapters or that nobody has looked yet;
// chaptersLookedFor tells the two apart.
QCoro::Task<QList<Chapter>> DatabaseRepository::chaptersOf(qint64 documentId)
{
    co_return co_await _run([documentId](sqlite3 *db) {
        QList<Chapter> chapters;
        for (const SqlRow &row :
             query(db, QStringLiteral("SELECT * FROM chapters WHERE document_id = ? ORDER BY ordinal ASC"),
                   { documentId }))
            chapters.append(Chapter::fromMap(row));
        return chapters;
    });
}

QCoro::Task<> DatabaseRepository::replaceChapters(qint64 documentId, QList<Chapter> chapters)
{
    co_await _run([this, documentId, chapters = std::move(chapters)](sqlite3 *db) {
        _executeWithRetry(
            [&] {
                // The transaction begins inside the retried operation, so each attempt has its
                // own. IMMEDIATE takes the write lock here, so waiting for another writer happens
                // before anything has been changed.
                exec(db, QStringLiteral("BEGIN IMMEDIATE"));
                try {
                    exec(db, QStringLiteral("DELETE FROM chapters WHERE document_id = ?"), { documentId });
                    for (qsizetype i = 0; i < chapters.size(); ++i) {
                        Chapter chapter = chapters[i];
                        // The id, document and ordinal of the chapters passed in are not used: the
                        // rows get new ids, and the position in the list becomes the ordinal,
                        // starting at 0.
                        chapter.id.reset();
                        chapter.documentId = documentId;
                        chapter.ordinal = i;
                        const SqlRow row = chapter.toMap();
                        exec(db, insertSql(QStringLiteral("chapters"), row), valuesOf(row));
                    }
                    // Set in the same transaction and also for an empty list, so a document found
                    // to have no chapters is not searched again.
                    exec(db, QStringLiteral("UPDATE documents SET chapters_looked_for = 1 WHERE id = ?"),
                         { documentId });
                    exec(db, QStringLiteral("COMMIT"));
                } catch (...) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
            },
            QStringLiteral("save the chapters of document id=%1").arg(documentId));
    });
}

// False for a document that does not exist, as for one not yet searched.
QCoro::Task<bool> DatabaseRepository::chaptersLookedFor(qint64 documentId)
{
    co_return co_await _run([documentId](sqlite3 *db) {
        const QList<SqlRow> rows
            = query(db, QStringLiteral("SELECT chapters_looked_for FROM documents WHERE id = ?"), { documentId });
        return !rows.isEmpty() && rows.first().optionalInteger(QStringLiteral("chapters_looked_for")).value_or(0) != 0;
    });
}

// Returns where each chunk begins in the whole text, with the total length as the last entry.
// Chunks of length 100, 50 and 200 give 0, 100, 150, 350. With totalChunks 3 these four entries
// are complete and are kept; with just two chunks stored there are three entries, and the next
// call reads them again.
QList<qint64> DatabaseRepository::_chunkStarts(sqlite3 *db, qint64 documentId, qint64 totalChunks)
{
    auto known = _chunkStartsByDocument.find(documentId);
    if (known != _chunkStartsByDocument.end())
        return *known;
    QList<qint64> starts { 0 };
    for (const SqlRow &row :
         query(db,
               QStringLiteral(
                   "SELECT length(text) AS length FROM text_chunks WHERE document_id = ? ORDER BY chunk_index"),
               { documentId }))
        starts.append(starts.last() + row.optionalInteger(QStringLiteral("length")).value_or(0));
    // Kept only once the document has all its chunks.
    if (starts.size() == totalChunks + 1)
        _chunkStartsByDocument.insert(documentId, starts);
    return starts;
}

QCoro::Task<QList<qint64>> DatabaseRepository::chunkStartsOf(qint64 documentId)
{
    co_return co_await _run([this, documentId](sqlite3 *db) {
        const std::optional<Document> document = _getDocument(db, documentId);
        // An unknown document gives the same list as one without chunks, a single 0, so the caller
        // can always read a last entry.
        return document ? _chunkStarts(db, documentId, document->totalChunks) : QList<qint64> { 0 };
    });
}

// In reading order. Bookmarks at the same place are allowed, and the id then puts the older one
// first.
QCoro::Task<QList<Bookmark>> DatabaseRepository::bookmarksOf(qint64 documentId)
{
    co_return co_await _run([documentId](sqlite3 *db) {
        QList<Bookmark> bookmarks;
        for (const SqlRow &row : query(db,
                                       QStringLiteral("SELECT * FROM bookmarks WHERE document_id = ? "
                                                      "ORDER BY chunk_index ASC, char_offset ASC, id ASC"),
                                       { documentId }))
            bookmarks.append(Bookmark::fromMap(row));
        return bookmarks;
    });
}

// Returns the new bookmark's id. With foreign keys on, a bookmark for a document that does not
// exist is refused and ends as a DatabaseWriteException.
QCoro::Task<qint64> DatabaseRepository::addBookmark(Bookmark bookmark)
{
    co_return co_await _run([this, bookmark](sqlite3 *db) {
        SqlRow row = bookmark.toMap();
        row.remove(QStringLiteral("id"));
        return _executeWithRetry(
            [&] {
                exec(db, insertSql(QStringLiteral("bookmarks"), row), valuesOf(row));
                return qint64(sqlite3_last_insert_rowid(db));
            },
            QStringLiteral("add a bookmark to document id=%1").arg(bookmark.documentId));
    });
}

// An unknown id matches no row and is not an error, so a bookmark deleted in the meantime does no
// harm here.
QCoro::Task<> DatabaseRepository::renameBookmark(qint64 bookmarkId, QString note)
{
    co_await _run([this, bookmarkId, note](sqlite3 *db) {
        _executeWithRetry(
            [&] {
                exec(db, QStringLiteral("UPDATE bookmarks SET note = ? WHERE id = ?"), { note, bookmarkId });
            },
            QStringLiteral("rename bookmark id=%1").arg(bookmarkId));
    });
}

QCoro::Task<> DatabaseRepository::deleteBookmark(qint64 bookmarkId)
{
    co_await _run([this, bookmarkId](sqlite3 *db) {
        _executeWithRetry([&] { exec(db, QStringLiteral("DELETE FROM bookmarks WHERE id = ?"), { bookmarkId }); },
                          QStringLiteral("delete bookmark id=%1").arg(bookmarkId));
    });
}

// Stores the place together with the share read in percent, worked out from the lengths of the
// chunks, and stamps the document as opened now.
QCoro::Task<> DatabaseRepository::saveReadingPosition(qint64 documentId, qint64 chunkIndex, qint64 charOffset)
{
    co_await _run([this, documentId, chunkIndex, charOffset](sqlite3 *db) {
        const std::optional<Document> document = _getDocument(db, documentId);
        // A document that is gone, perhaps deleted while it was being read, is passed over without
        // an error.
        if (!document)
            return;
        // Opening a document stamps it with the place it has: the share read stored with that place
        // stands, and the text of a large document (100 MB is a second of reading) is not gone
        // through for it before the reader can show the place.
        const bool samePlace = document->currentChunkIndex == chunkIndex && document->currentCharOffset == charOffset
            && !_chunkStartsByDocument.contains(documentId);
        double progress = document->progressPercent;
        // When the starts are already in memory the calculation costs little, so samePlace is
        // false then and the share is worked out afresh.
        if (!samePlace) {
            const QList<qint64> starts = _chunkStarts(db, documentId, document->totalChunks);
            const qint64 total = starts.last();
            progress = 0.0;
            // An index at or past the number of chunks means the end was reached, so the document
            // counts as fully read.
            if (chunkIndex >= document->totalChunks && document->totalChunks >= 1) {
                progress = 100.0;
            } else if (total > 0 && chunkIndex >= 0 && chunkIndex + 1 < starts.size()) {
                // An offset past the end of its chunk counts as the end, so it cannot run into the
                // next one. With starts 0, 100, 150, 350, chunk 1 and offset 20, the share is (100
                // + 20) / 350, about 34.3 percent; offset 80 is held to 50 and gives 150 / 350.
                const qint64 within = std::clamp<qint64>(charOffset, 0, starts[chunkIndex + 1] - starts[chunkIndex]);
                progress = double(starts[chunkIndex] + within) / double(total) * 100.0;
            } else if (document->totalChunks >= 1) {
                // Used when the lengths do not help, because chunks are missing or hold no text.
                // Chunks then count alike: index 3 of 10 is 30 percent.
                progress = double(chunkIndex) / double(document->totalChunks) * 100.0;
            }
        }
        const qint64 offset = std::max<qint64>(0, charOffset);
        _executeWithRetry(
            [&] {
                // Read within the operation, so a second attempt stores its own time and not that
                // of the failed one.
                const QString lastOpened = _clock().toIsoText();
                const QString updated = _clock().toIsoText();
                exec(db,
                     QStringLiteral("UPDATE documents SET current_chunk_index = ?, current_char_offset = ?, "
                                    "progress_percent = ?, last_opened_at = ?, updated_at = ? WHERE id = ?"),
                     { chunkIndex, offset, progress, lastOpened, updated, documentId });
            },
            QStringLiteral("save reading position for document id=%1").arg(documentId));
    });
}

namespace {

// Inserts the chunks with prepared statements that are reused from row to row. It opens no
// transaction, so the caller must have one, or a failure halfway would leave the earlier rows
// stored. A given documentId replaces the one in each chunk. A chunk index used twice in one
// document breaks the UNIQUE rule and throws.
void insertChunkRows(sqlite3 *db, const QList<TextChunk> &chunks, std::optional<qint64> documentId)
{
    // Chunks with and without an id need different column lists, so there is a statement for each
    // kind, prepared when the first such chunk comes. Later chunks bind by position and must give
    // the same columns in the same order.
    std::optional<Statement> withId, withoutId;
    for (TextChunk chunk : chunks) {
        if (documentId)
            chunk.documentId = *documentId;
        const SqlRow row = chunk.toMap();
        std::optional<Statement> &statement = chunk.id ? withId : withoutId;
        if (!statement)
            statement.emplace(db, insertSql(QStringLiteral("text_chunks"), row));
        statement->bindAll(valuesOf(row));
        // An INSERT finishes in a single step, so no loop is needed.
        statement->step();
        statement->reset();
    }
}

} // namespace

// A language with no chosen voice has no entry in the result.
QCoro::Task<QHash<QString, QString>> DatabaseRepository::getLanguageVoices()
{
    co_return co_await _run([](sqlite3 *db) {
        QHash<QString, QString> voices;
        for (const SqlRow &row : query(db, QStringLiteral("SELECT language, voice_id FROM language_voices")))
            voices.insert(row.requireText(QStringLiteral("language")), row.requireText(QStringLiteral("voice_id")));
        return voices;
    });
}

QCoro::Task<> DatabaseRepository::setLanguageVoice(QString language, QString voiceId)
{
    co_await _run([this, language, voiceId](sqlite3 *db) {
        _executeWithRetry(
            [&] {
                // An empty voice id takes the choice back by removing the row, so
                // getLanguageVoices no longer lists the language. Otherwise the language is the
                // primary key, and REPLACE swaps the old choice for the new one.
                if (voiceId.isEmpty())
                    exec(db, QStringLiteral("DELETE FROM language_voices WHERE language = ?"), { language });
                else
                    exec(db,
                         QStringLiteral("INSERT OR REPLACE INTO language_voices (language, voice_id) VALUES (?, ?)"),
                         { language, voiceId });
            },
            QStringLiteral("choose the voice for language %1").arg(language));
    });
}

QCoro::Task<> DatabaseRepository::setDocumentVoice(qint64 documentId, QString voiceId)
{
    co_await _run([this, documentId, voiceId](sqlite3 *db) {
        _executeWithRetry(
            [&] {
                // An empty voice id is stored as NULL, which is also what the column holds before
                // a voice has been chosen.
                exec(db, QStringLiteral("UPDATE documents SET voice_id = ? WHERE id = ?"),
                     { voiceId.isEmpty() ? SqlValue(nullptr) : SqlValue(voiceId), documentId });
            },
            QStringLiteral("choose the voice of document id=%1").arg(documentId));
    });
}

// The position in chunkLanguages is the chunk index. A shorter list leaves the remaining chunks as
// they were, and entries past the last chunk match no row. Chunks and document change in one
// transaction.
QCoro::Task<> DatabaseRepository::setLanguages(qint64 documentId, QString mainLanguage, QStringList chunkLanguages)
{
    co_await _run([this, documentId, mainLanguage, chunkLanguages](sqlite3 *db) {
        _executeWithRetry(
            [&] {
                exec(db, QStringLiteral("BEGIN IMMEDIATE"));
                try {
                    // Prepared once for all chunks. It lives inside the try block, so it is
                    // finalised before the handler rolls back.
                    Statement update(db,
                                     QStringLiteral("UPDATE text_chunks SET language = ? WHERE document_id = ? "
                                                    "AND chunk_index = ?"));
                    for (qsizetype index = 0; index < chunkLanguages.size(); ++index) {
                        const QString &language = chunkLanguages[index];
                        update.bindAll(
                            { language.isEmpty() ? SqlValue(nullptr) : SqlValue(language), documentId, qint64(index) });
                        update.step();
                        update.reset();
                    }
                    // mainLanguage is bound as it is: an empty one is stored as empty text,
                    // whereas an empty chunk language becomes NULL.
                    exec(db, QStringLiteral("UPDATE documents SET language = ? WHERE id = ?"),
                         { mainLanguage, documentId });
                    exec(db, QStringLiteral("COMMIT"));
                } catch (...) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
            },
            QStringLiteral("store the languages of document id=%1").arg(documentId));
    });
}

QCoro::Task<> DatabaseRepository::insertChunks(QList<TextChunk> chunks)
{
    co_await _run([this, chunks = std::move(chunks)](sqlite3 *db) {
        _executeWithRetry(
            [&] {
                // Rebuilt from scratch on each attempt, inside one transaction: a failed batch
                // leaves none of its chunks behind.
                exec(db, QStringLiteral("BEGIN IMMEDIATE"));
                try {
                    // No document id is passed, so each chunk goes to the document it names
                    // itself.
                    insertChunkRows(db, chunks, std::nullopt);
                    exec(db, QStringLiteral("COMMIT"));
                } catch (...) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
            },
            QStringLiteral("insert %1 text chunks").arg(chunks.size()));
    });
}

// Stores a document and its chunks together, by presenting the finished list as a single batch to
// the method that works in batches.
QCoro::Task<qint64> DatabaseRepository::insertDocumentWithChunks(Document document, QList<TextChunk> chunks)
{
    // Counted before the list is moved into the function below, after which its size could no
    // longer be relied on.
    const qsizetype count = chunks.size();
    // Gives the whole list at index 0 and an empty one afterwards, which ends the loop. It goes by
    // the index and does not use the list up, so a second attempt, starting at 0 again, receives
    // all chunks once more.
    auto whole
        = [chunks = std::move(chunks)](qint64 firstIndex) { return firstIndex == 0 ? chunks : QList<TextChunk>(); };
    const std::optional<qint64> id = co_await _insertDocumentWithChunks(
        std::move(document), std::move(whole), std::make_shared<const std::atomic_bool>(false), count);
    co_return *id; // never stopped
}

QCoro::Task<std::optional<qint64>>
DatabaseRepository::insertDocumentWithChunkBatches(Document document, ChunkBatches nextBatch,
                                                   std::shared_ptr<const std::atomic_bool> stop)
{
    // Taken before the document is moved from. The number is used just in the text that describes
    // the operation.
    const qint64 count = document.totalChunks;
    co_return co_await _insertDocumentWithChunks(std::move(document), std::move(nextBatch), std::move(stop), count);
}

// Inserts the document row and then its chunks, batch by batch, in one transaction, so either all
// of it is stored or none. nextBatch is given the number of chunks stored so far and has to be
// able to start again from 0 for a second attempt. It runs while the write lock is held, so a slow
// one keeps other writers waiting.
QCoro::Task<std::optional<qint64>>
DatabaseRepository::_insertDocumentWithChunks(Document document, ChunkBatches nextBatch,
                                              std::shared_ptr<const std::atomic_bool> stop, qint64 chunkCount)
{
    co_return co_await _run([this, document, nextBatch = std::move(nextBatch), stop, chunkCount](sqlite3 *db) {
        SqlRow row = document.toMap();
        row.remove(QStringLiteral("id"));
        return _executeWithRetry(
            [&]() -> std::optional<qint64> {
                exec(db, QStringLiteral("BEGIN IMMEDIATE"));
                try {
                    exec(db, insertSql(QStringLiteral("documents"), row), valuesOf(row));
                    const qint64 id = sqlite3_last_insert_rowid(db);
                    for (qint64 next = 0;;) {
                        // Looked at before each batch is fetched, so a batch under way is finished
                        // first. The rollback takes the document row away too, and returning
                        // instead of throwing keeps _executeWithRetry from trying again.
                        if (stop->load()) {
                            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                            return std::nullopt;
                        }
                        // An empty batch marks the end. Batches of 200, 200 and 50 lead to calls
                        // with 0, 200, 400 and 450, the last of which gives nothing.
                        const QList<TextChunk> batch = nextBatch(next);
                        if (batch.isEmpty())
                            break;
                        // The chunks cannot know the id of a document inserted a moment ago, so it
                        // is put into each of them here.
                        insertChunkRows(db, batch, id);
                        next += batch.size();
                    }
                    exec(db, QStringLiteral("COMMIT"));
                    return id;
                } catch (...) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
            },
            QStringLiteral("insert document \"%1\" with %2 text chunks").arg(document.title).arg(chunkCount));
    });
}

QCoro::Task<QList<TextChunk>> DatabaseRepository::getChunksForDocument(qint64 documentId, std::optional<qint64> limit,
                                                                       std::optional<qint64> offset)
{
    co_return co_await _run([documentId, limit, offset](sqlite3 *db) {
        QString sql = QStringLiteral("SELECT * FROM text_chunks WHERE document_id = ? ORDER BY chunk_index ASC");
        // Limit and offset count rows in chunk order and not chunk_index values; the two agree as
        // long as the indexes run from 0 without gaps.
        if (limit)
            sql += QStringLiteral(" LIMIT %1").arg(*limit);
        if (offset)
            sql += QStringLiteral(" OFFSET %1").arg(*offset);
        QList<TextChunk> chunks;
        for (const SqlRow &row : query(db, sql, { documentId }))
            chunks.append(TextChunk::fromMap(row));
        return chunks;
    });
}

// UNIQUE(document_id, chunk_index) means at most one row can match.
QCoro::Task<std::optional<TextChunk>> DatabaseRepository::getChunk(qint64 documentId, qint64 chunkIndex)
{
    co_return co_await _run([documentId, chunkIndex](sqlite3 *db) -> std::optional<TextChunk> {
        const QList<SqlRow> rows
            = query(db, QStringLiteral("SELECT * FROM text_chunks WHERE document_id = ? AND chunk_index = ?"),
                    { documentId, chunkIndex });
        if (rows.isEmpty())
            return std::nullopt;
        return TextChunk::fromMap(rows.first());
    });
}

// Counts the chunks actually stored, which can differ from the total_chunks noted in the
// document's row.
QCoro::Task<qint64> DatabaseRepository::getChunkCount(qint64 documentId)
{
    co_return co_await _run([documentId](sqlite3 *db) -> qint64 {
        const QList<SqlRow> rows = query(
            db, QStringLiteral("SELECT COUNT(*) as count FROM text_chunks WHERE document_id = ?"), { documentId });
        if (rows.isEmpty() || rows.first().entries().isEmpty())
            return 0;
        const SqlValue &value = rows.first().entries().first().second;
        const auto *count = std::get_if<qint64>(&value);
        return count ? *count : 0;
    });
}

// Takes no path: it sets the stored one to NULL, so the chunk no longer refers to cached audio.
// The audio file itself is not touched.
QCoro::Task<> DatabaseRepository::updateChunkAudioPath(qint64 chunkId)
{
    co_await _run([this, chunkId](sqlite3 *db) {
        _executeWithRetry(
            [&] {
                exec(db, QStringLiteral("UPDATE text_chunks SET audio_cache_path = NULL WHERE id = ?"), { chunkId });
            },
            QStringLiteral("update chunk audio path for chunk id=%1").arg(chunkId));
    });
}

// Does for the chunks of all documents what updateChunkAudioPath does for one, in a single
// statement.
QCoro::Task<> DatabaseRepository::clearAllAudioPaths()
{
    co_await _run([this](sqlite3 *db) {
        _executeWithRetry([&] { exec(db, QStringLiteral("UPDATE text_chunks SET audio_cache_path = NULL")); },
                          QStringLiteral("clear all audio paths"));
    });
}

// Replaces the folder at the start of stored paths, for documents and cached audio, in one
// transaction. The moves are applied in the given order, so a later one also sees paths changed by
// an earlier one.
QCoro::Task<> DatabaseRepository::relocateStoredPaths(QList<FolderMove> moves)
{
    co_await _run([this, moves](sqlite3 *db) {
        _executeWithRetry(
            [&] {
                exec(db, QStringLiteral("BEGIN IMMEDIATE"));
                try {
                    for (const FolderMove &move : moves) {
                        // Compared as text, not with LIKE: a folder name may hold '%' or '_'.
                        const QString from = QDir::cleanPath(move.from) + QLatin1Char('/');
                        // Both folders end in a slash, so "/old/lib" does not match a path in
                        // "/old/library" and the rest of the path joins on cleanly.
                        const QString to = QDir::cleanPath(move.to) + QLatin1Char('/');
                        const QList<SqlValue> args { from, to };
                        // ?1 and ?2 are numbered, so two values serve all the places. With
                        // "/old/lib/" (9 characters) and "/new/lib/", the path "/old/lib/x.pdf"
                        // keeps what starts at character 10, "x.pdf", and becomes
                        // "/new/lib/x.pdf".
                        exec(db,
                             QStringLiteral("UPDATE documents SET local_file_path = ?2 || substr(local_file_path, "
                                            "length(?1) + 1) WHERE substr(local_file_path, 1, length(?1)) = ?1"),
                             args);
                        // A chunk without cached audio has NULL here; the comparison is then not
                        // true, and the row stays as it is.
                        exec(db,
                             QStringLiteral("UPDATE text_chunks SET audio_cache_path = ?2 || substr(audio_cache_path, "
                                            "length(?1) + 1) WHERE substr(audio_cache_path, 1, length(?1)) = ?1"),
                             args);
                    }
                    exec(db, QStringLiteral("COMMIT"));
                } catch (...) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
            },
            QStringLiteral("move the stored paths of the library"));
    });
}

// No document id asks for the global list. It needs its own query because in SQL "= NULL" matches
// nothing. A list never saved and an empty one both come back as empty text.
QCoro::Task<QString> DatabaseRepository::getPronunciationList(std::optional<qint64> documentId)
{
    co_return co_await _run([documentId](sqlite3 *db) {
        const QList<SqlRow> rows = documentId
            ? query(db, QStringLiteral("SELECT entries FROM pronunciation_lists WHERE document_id = ?"),
                    { *documentId })
            : query(db, QStringLiteral("SELECT entries FROM pronunciation_lists WHERE document_id IS NULL"));
        return rows.isEmpty() ? QString() : rows.first().optionalText(QStringLiteral("entries")).value_or(QString());
    });
}

QCoro::Task<> DatabaseRepository::savePronunciationList(std::optional<qint64> documentId, QString entries)
{
    co_await _run([this, documentId, entries](sqlite3 *db) {
        const SqlValue owner = documentId ? SqlValue(*documentId) : SqlValue(nullptr);
        _executeWithRetry(
            [&] {
                exec(db, QStringLiteral("BEGIN IMMEDIATE"));
                try {
                    // IS, unlike =, also matches NULL with NULL, so one statement serves both the
                    // global list and a document's. Deleting first is what keeps the global list
                    // to one row.
                    exec(db, QStringLiteral("DELETE FROM pronunciation_lists WHERE document_id IS ?"), { owner });
                    exec(db, QStringLiteral("INSERT INTO pronunciation_lists (document_id, entries) VALUES (?, ?)"),
                         { owner, entries });
                    exec(db, QStringLiteral("COMMIT"));
                } catch (...) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
            },
            documentId ? QStringLiteral("save the pronunciations of document id=%1").arg(*documentId)
                       : QStringLiteral("save the global pronunciations"));
    });
}

QCoro::Task<AppSettings> DatabaseRepository::getSettings()
{
    co_return co_await _run([](sqlite3 *db) {
        const QList<SqlRow> rows = query(db, QStringLiteral("SELECT * FROM settings WHERE id = ?"), { qint64(1) });
        // Step 1 of the schema already stores a row, so what follows is for a database whose row
        // has gone.
        if (!rows.isEmpty())
            return AppSettings::fromMap(rows.first());
        const AppSettings defaults;
        // The id is put in first and the default values are added to it, since the row has to
        // carry id 1 to pass the table's CHECK.
        SqlRow row { { QStringLiteral("id"), qint64(1) } };
        const SqlRow defaultRow = defaults.toMap();
        for (const auto &entry : defaultRow.entries())
            row.insert(entry.first, entry.second);
        // Stored and not merely returned, because updateSettings changes an existing row and does
        // not create one. This write is made once, without the second attempt.
        exec(db, insertSql(QStringLiteral("settings"), row), valuesOf(row));
        return defaults;
    });
}

QCoro::Task<> DatabaseRepository::updateSettings(AppSettings settings)
{
    co_await _run([this, settings](sqlite3 *db) {
        const SqlRow row = settings.toMap();
        QStringList assignments;
        for (const QString &column : row.columns())
            assignments << column + QStringLiteral(" = ?");
        QList<SqlValue> args = valuesOf(row);
        // The last mark, in the WHERE clause, takes the fixed id of the settings row, so this
        // value has to come after all the column values.
        args.append(qint64(1));
        _executeWithRetry(
            [&] {
                exec(db,
                     QStringLiteral("UPDATE settings SET %1 WHERE id = ?").arg(assignments.join(QStringLiteral(", "))),
                     args);
            },
            QStringLiteral("update settings"));
    });
}
