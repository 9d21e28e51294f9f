// SPDX-License-Identifier: GPL-3.0-or-later
#include "word_list.h"

#include "utils/logging.h"

#include <QFile>
#include <QString>
#include <hunspell.hxx>
#include <memory>
#include <mutex>

namespace {

// Answers spelling questions from one Hunspell dictionary shared by the whole process. Both
// queries go through the same loader, and a missing .aff or .dic file leaves a null pointer that
// makes them answer false.
const char *const DictionaryFolder = "/usr/share/hunspell/";

struct Dictionary
{
    std::mutex mutex;
    std::unique_ptr<Hunspell> hunspell;
};

Dictionary &dictionary()
{
    static Dictionary instance;
    static std::once_flag loaded;
    // Tried once per process, so a dictionary installed later is noticed only after a restart.
    // Simultaneous first callers wait here, which lets the pointer be read afterwards without the
    // mutex.
    std::call_once(loaded, [] {
        const QString base = QString::fromLatin1(DictionaryFolder) + QStringLiteral("en_US");
        const QString aff = base + QStringLiteral(".aff");
        const QString dic = base + QStringLiteral(".dic");
        if (!QFile::exists(aff) || !QFile::exists(dic)) {
            qCInfo(lcImport) << "no Hunspell dictionary at" << base << "- hyphenated words stay hyphenated";
            return;
        }
        instance.hunspell
            = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
    });
    return instance;
}

} // namespace

bool WordList::contains(QStringView word)
{
    if (word.isEmpty())
        return false;
    Dictionary &words = dictionary();
    if (!words.hunspell)
        return false;
    const std::string utf8 = word.toString().toStdString();
    const std::lock_guard lock(words.mutex);
    return words.hunspell->spell(utf8);
}

bool WordList::available()
{
    return dictionary().hunspell != nullptr;
}
