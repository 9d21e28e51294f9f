// SPDX-License-Identifier: GPL-3.0-or-later
// Turns an upstream Piper voice into the form the build packages (QUILLWAVE_VOICES_DIR) and the
// speech runtime reads, with the same code the program uses when a user adds a voice:
//
//   quillwave-convert-voice VOICE.onnx OUTPUT [ID]
//
// reads VOICE.onnx and VOICE.onnx.json beside it and writes OUTPUT/{ID}/{ID}.onnx (the model with
// its metadata added) and OUTPUT/{ID}/tokens.txt. ID defaults to the model's name without .onnx.
#include "speech/piper_voice_converter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    QTextStream err(stderr);
    if (arguments.size() < 2 || arguments.size() > 3) {
        err << "usage: quillwave-convert-voice VOICE.onnx OUTPUT [ID]\n";
        return 2;
    }
    const QString model = arguments[0];
    const QString id = arguments.size() == 3 ? arguments[2] : QFileInfo(model).completeBaseName();
    const QString folder = QDir(arguments[1]).filePath(id);
    try {
        PiperVoiceConverter::convert(model, model + QStringLiteral(".json"), folder, id);
    } catch (const AppException &e) {
        err << e.toString() << '\n';
        return 1;
    }
    QTextStream(stdout) << "wrote " << folder << '/' << id << ".onnx and tokens.txt\n";
    return 0;
}
