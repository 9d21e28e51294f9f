// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <mutex>

// Guesses the language of a paragraph from its letter n-grams with libexttextcat (the guesser office
// suites use), among the languages the program has a voice for. A guess is only given with a clear
// margin over the second one: a wrong voice is worse than the document's main language. Loading the
// language profiles takes a few milliseconds, so one instance is made and kept. Any thread; calls
// are serialised inside.
class LanguageIdentifier
{
public:
    // Shorter text carries too few n-grams for a guess worth trusting.
    static constexpr qsizetype MinimumLength = 40;

    // profilesFolder holds libexttextcat's fpdb.conf and its *.lm profiles (libexttextcat-data).
    // Throws std::runtime_error when the profiles cannot be loaded.
    explicit LanguageIdentifier(const QString &profilesFolder = defaultProfilesFolder());
    ~LanguageIdentifier();
    LanguageIdentifier(const LanguageIdentifier &) = delete;
    LanguageIdentifier &operator=(const LanguageIdentifier &) = delete;

    // The ISO 639-1 code of text's language ("de", "fr"), or an empty string when the text is
    // shorter than MinimumLength or no language stands clearly ahead of the others.
    QString identify(QStringView text) const;
    // Every language within the margin of the best guess, best first (one when identify() is sure);
    // empty for a short text or one that looks like too many languages at once. A document that is
    // known to be in some languages can pick its own among them.
    QStringList candidates(QStringView text) const;

    // The codes identify() can answer, sorted.
    QStringList languages() const;

    static QString defaultProfilesFolder();
    // One shared instance for the program's import; null when the profiles are not installed.
    static const LanguageIdentifier *shared();

private:
    struct Handle;
    std::unique_ptr<Handle> _handle;
    QStringList _languages;
    mutable std::mutex _lock; // the guesser keeps its scratch space in the handle
};
