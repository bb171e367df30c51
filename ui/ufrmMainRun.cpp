// The conversion run: the Start/Stop handler and the row loop.
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>

#include <exception>

#include "convert/AnsiCodePage.h"
#include "convert/ByteBuffer.h"
#include "convert/NarrowText.h"
#include "ufrmMain.h"

namespace {

// A name as a delimited identifier: in square brackets, every "]" inside doubled, so whatever is
// typed stays one name.
std::u16string Delimited(const QString& name) {
    std::u16string out = u"[";
    for (QChar c : name) {
        out += static_cast<char16_t>(c.unicode());
        if (c == u']')
            out += u']';
    }
    out += u']';
    return out;
}

std::u16string Text(const QLineEdit* edit) { return edit->text().toStdU16String(); }

} // namespace

void TfrmMain::btnStartClick() {
    using quillmark::data::Authentication;

    if (btnStart->Tag == 1) {
        FAbort = true;
        return;
    }
    lblStatus->setText(QString());
    SetIdle(false);
    FAbort = false;

    connMain.setServer(Text(edtServer));
    connMain.setDatabase(Text(edtDB));
    if (rbAuthWin->isChecked()) {
        connMain.setAuthentication(Authentication::Windows);
    } else {
        connMain.setAuthentication(Authentication::Server);
        connMain.setUsername(Text(edtLogin));
        connMain.setPassword(Text(edtPW));
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        connMain.connect();
        lblStatus->setText(QStringLiteral("Connected to database..."));
        QCoreApplication::processEvents();
        ConvertRows();
    } catch (const std::exception& e) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                        QStringLiteral("Error connecting to server: ") +
                            QString::fromUtf8(e.what()),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText); // server messages and typed names are shown as they stand
        box.exec();
    }
    QApplication::restoreOverrideCursor();
    SetIdle(true);
}

void TfrmMain::ConvertRows() {
    using quillmark::ByteBuffer;
    using quillmark::data::ParamType;

    const std::u16string key = Delimited(edtColKey->text());
    const std::u16string source = Delimited(edtColSource->text());
    const std::u16string table = Delimited(edtTable->text());
    const std::u16string target = Delimited(edtColTarget->text());

    qryMain.setSql(u"SELECT " + key + u", " + source + u" FROM " + table);
    qryMain.setFetchAll(false);
    qryMain.setUniDirectional(true);

    dmlMain.setSql(u"UPDATE " + table + u" SET " + target + u" = :content WHERE " + key +
                   u" = :key");
    dmlMain.param(0).setDataType(ParamType::Blob);
    dmlMain.param(1).setDataType(ParamType::Integer);
    dmlMain.prepare();

    // Both buffers belong to this run and go with it, whichever way it ends.
    ByteBuffer input;
    ByteBuffer output;
    int count = 0;
    const quillmark::CodePage& codePage = quillmark::systemAnsiCodePage();

    qryMain.open();
    while (!qryMain.eof() && !FAbort) {
        const auto& blob = qryMain.field(1).asBlob();
        if (blob.isNull()) {
            qryMain.next();
            continue;
        }
        const std::int32_t rowKey = qryMain.field(0).asInteger();

        input.clear();
        blob.saveToStream(input);
        input.seek(0);

        quillmark::NarrowText(input, output, codePage);

        dmlMain.param(0).loadFromStream(output);
        dmlMain.param(1).setAsInteger(rowKey);
        dmlMain.execute();

        ++count;
        lblStatus->setText(QStringLiteral("Processed %1 items...").arg(count));
        QCoreApplication::processEvents();
        qryMain.next();
    }
}
