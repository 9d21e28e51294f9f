// SPDX-License-Identifier: GPL-3.0-or-later
#include "cache_manager.h"

#include "models/app_exception.h"
#include "utils/logging.h"
#include "utils/speed_validator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr qint64 RequiredBytes = 104'857'600;
// Free space is not measured: a usable cache root counts as plenty.
constexpr qint64 EstimatedBytes = 1'073'741'824;

// Our files in the temporary folder: a chunk's WAV and its word times, for names matching stem.
QStringList temporaryNames(const QString &stem = QStringLiteral("tmp_chunk_*"))
{
    return { stem + QStringLiteral(".wav"), stem + QStringLiteral(".words") };
}

void makePath(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Cannot create directory: ") + folder);
}

} // namespace

CacheManager::CacheManager(DatabaseRepository &repository, const KnownFolders &knownFolders)
    : _repository(repository)
    , _knownFolders(knownFolders)
{
}

CacheManager::~CacheManager()
{
    removeTemporaryFiles();
}

QCoro::Task<QString> CacheManager::getCacheRootDir()
{
    if (_cacheRootDir) {
        // A copy: clang 14 moves from the operand of co_return even when it is a member.
        const QString remembered = *_cacheRootDir;
        co_return remembered;
    }
    const QString root = QDir(_knownFolders.cacheFolder()).filePath(QStringLiteral("audio_cache"));
    _cacheRootDir = root;
    if (!QFileInfo(root).isDir())
        makePath(root);
    co_return root;
}

QString CacheManager::_formatSpeed(double speed)
{
    return SpeedValidator::format(speed);
}

QString CacheManager::derivePath(const QString &cacheRoot, qint64 chunkIndex, qint64 documentId, const QString &voiceId,
                                 double speed, const QString &variant)
{
    const QString name = QStringLiteral("chunk_%1_%2x_%3%4.wav")
                             .arg(chunkIndex)
                             .arg(_formatSpeed(speed), voiceId, variant.isEmpty() ? QString() : u'~' + variant);
    return QDir(QDir(cacheRoot).filePath(QString::number(documentId))).filePath(name);
}

QCoro::Task<QString> CacheManager::getOutputPath(qint64 chunkIndex, qint64 documentId, QString voiceId, double speed,
                                                 QString variant)
{
    const QString root = co_await getCacheRootDir();
    const QString path = derivePath(root, chunkIndex, documentId, voiceId, speed, variant);
    const QString parent = QFileInfo(path).absolutePath();
    if (!QFileInfo(parent).isDir())
        makePath(parent);
    co_return path;
}

QCoro::Task<CacheCheckResult> CacheManager::getOutputPathWithCacheCheck(qint64 chunkIndex, qint64 documentId,
                                                                        QString voiceId, double speed, QString variant)
{
    const bool sufficient = co_await isStorageSufficient();
    if (sufficient) {
        // A document folder that cannot be made (a full or read-only disk, a file in its place)
        // is short storage too: reading goes on from the temporary folder.
        std::optional<QString> path;
        try {
            path = co_await getOutputPath(chunkIndex, documentId, voiceId, speed, variant);
        } catch (const std::exception &e) {
            qCWarning(lcSpeech) << "the audio cache cannot be written, using the temporary folder:" << textOf(e);
        }
        if (path)
            co_return CacheCheckResult { *path, true };
    }

    const QString path = co_await getTemporaryOutputPath(chunkIndex, documentId, voiceId, speed, variant);
    co_return CacheCheckResult { path, false };
}

QString CacheManager::_temporaryFolder() const
{
    return QDir(_knownFolders.temporaryFolder()).filePath(QStringLiteral("quillwave_tts"));
}

QCoro::Task<QString> CacheManager::getTemporaryOutputPath(qint64 chunkIndex, qint64 documentId, QString voiceId,
                                                          double speed, QString variant)
{
    const QString name = QStringLiteral("tmp_chunk_%1_%2_%3x_%4%5.wav")
                             .arg(documentId)
                             .arg(chunkIndex)
                             .arg(_formatSpeed(speed), voiceId, variant.isEmpty() ? QString() : u'~' + variant);
    const QString folder = _temporaryFolder();
    if (!QFileInfo(folder).isDir())
        makePath(folder);

    // Temporary files are never reused; on a full disk they must not pile up either. The two
    // chunks before this one may still be playing or be played again at once.
    static const QRegularExpression ours(QStringLiteral("^tmp_chunk_(\\d+)_(\\d+)_.*\\.(wav|words)$"));
    for (const QString &file : QDir(folder).entryList(temporaryNames(), QDir::Files)) {
        const QRegularExpressionMatch match = ours.match(file);
        if (!match.hasMatch())
            continue;
        const bool sameDocument = match.captured(1).toLongLong() == documentId;
        if (!sameDocument || match.captured(2).toLongLong() < chunkIndex - 2)
            QFile::remove(QDir(folder).filePath(file));
    }
    co_return QDir(folder).filePath(name);
}

void CacheManager::removeTemporaryFiles() const
{
    const QDir folder(_temporaryFolder());
    for (const QString &file : folder.entryList(temporaryNames(), QDir::Files))
        QFile::remove(folder.filePath(file));
    // The parts of a chunk made in pieces; nothing plays them any more.
    QDir(folder.filePath(QStringLiteral("parts"))).removeRecursively();
}

void CacheManager::removeTemporaryChunk(qint64 documentId, qint64 chunkIndex) const
{
    // Every speed and voice of the chunk: none is reused.
    const QDir folder(_temporaryFolder());
    const QString stem = QStringLiteral("tmp_chunk_%1_%2_*").arg(documentId).arg(chunkIndex);
    for (const QString &file : folder.entryList(temporaryNames(stem), QDir::Files)) {
        if (QFile::remove(folder.filePath(file)))
            qCDebug(lcSpeech) << "removed the played temporary audio" << file;
    }
}

QCoro::Task<bool> CacheManager::isStorageSufficient()
{
    const qint64 available = co_await getAvailableStorageBytes();
    co_return available >= RequiredBytes;
}

QCoro::Task<qint64> CacheManager::getAvailableStorageBytes()
{
    try {
        const QString root = co_await getCacheRootDir();
        co_return QFileInfo(root).isDir() ? EstimatedBytes : 0;
    } catch (const std::exception &) {
        co_return 0;
    }
}

QCoro::Task<std::optional<QString>> CacheManager::getAudioPath(qint64 chunkIndex, qint64 documentId, QString voiceId,
                                                               double speed, QString variant)
{
    // A cache root that cannot be created holds no file; the synthesis then goes to the temporary folder.
    QString root;
    try {
        root = co_await getCacheRootDir();
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    const QString path = derivePath(root, chunkIndex, documentId, voiceId, speed, variant);
    if (QFileInfo(path).isFile())
        co_return path;
    co_return std::nullopt;
}

void CacheManager::removeOtherVariants(const QString &path)
{
    const QFileInfo info(path);
    QString stem = info.completeBaseName();
    if (const qsizetype tilde = stem.lastIndexOf(u'~'); tilde >= 0)
        stem.truncate(tilde);
    const QDir folder = info.dir();
    for (const QString &name : folder.entryList({ stem + QStringLiteral(".wav"), stem + QStringLiteral(".words"),
                                                  stem + QStringLiteral("~*.wav"), stem + QStringLiteral("~*.words") },
                                                QDir::Files)) {
        if (QFileInfo(name).completeBaseName() != info.completeBaseName())
            QFile::remove(folder.filePath(name));
    }
}

QCoro::Task<> CacheManager::clearDocumentCache(qint64 documentId)
{
    const QString root = co_await getCacheRootDir();
    const QString folder = QDir(root).filePath(QString::number(documentId));
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
        throw Exception(QStringLiteral("Cannot delete directory: ") + folder);

    const QList<TextChunk> chunks = co_await _repository.getChunksForDocument(documentId);
    for (const auto &chunk : chunks) {
        if (chunk.audioCachePath && chunk.id)
            co_await _repository.updateChunkAudioPath(*chunk.id);
    }
}

QCoro::Task<> CacheManager::clearAllCache()
{
    const QString root = co_await getCacheRootDir();
    if (QFileInfo::exists(root)) {
        if (!QDir(root).removeRecursively())
            throw Exception(QStringLiteral("Cannot delete directory: ") + root);
        makePath(root);
    }
    co_await _repository.clearAllAudioPaths();
}

QCoro::Task<> CacheManager::removeVoiceAudio(QString voiceId)
{
    const QString root = co_await getCacheRootDir();
    // Exactly this voice's files: "chunk_3_1.25x_{voiceId}.wav" and its ".words", those of a chunk
    // read from inside ("{voiceId}~from120") and those made under pronunciation entries
    // ("…{voiceId}~{variant}.wav"), not those of a voice whose id merely ends the same way.
    const QRegularExpression ownFile(QStringLiteral("^chunk_\\d+_[0-9.]+x_") + QRegularExpression::escape(voiceId)
                                     + QStringLiteral("(~from\\d+)?(~[0-9a-f]+)?\\.(wav|words)$"));
    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (ownFile.match(files.fileName()).hasMatch() && !QFile::remove(path))
            throw Exception(QStringLiteral("Cannot delete file: ") + path);
    }
}
