// The preview of each kind of finding people recover, drawn from the bytes
// a recovery into memory gives: pictures of every format the image readers
// know, the JPEG inside a camera raw file, a PDF's first page, texts, the
// hex view of anything else, and the warning over an overwritten finding.
#include <cstring>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

#include "app/file_list_model.h"
#include "fat/fat_image_builder.h"
#include "lang/language_table.h"
#include "lang/window_text.h"
#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

namespace {

QImage test_picture() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QPainter(&image).fillRect(0, 0, 32, 24, Qt::yellow);
    return image;
}

QByteArray encoded(const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    test_picture().save(&buffer, format);
    return bytes;
}

// A 2x2 GIF (the readers here do not write GIF).
QByteArray small_gif() {
    static const unsigned char gif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00,
        0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x02, 0x84, 0x51, 0x00, 0x3B};
    return QByteArray(reinterpret_cast<const char*>(gif), sizeof gif);
}

// A camera raw file as far as the preview cares: a little-endian TIFF whose
// first directory names a JPEG preview.
QByteArray raw_with_preview(const QByteArray& jpeg) {
    QByteArray raw(64, '\0');
    auto put16 = [&](int at, quint16 v) { raw[at] = char(v & 0xFF); raw[at + 1] = char(v >> 8); };
    auto put32 = [&](int at, quint32 v) { for (int i = 0; i < 4; ++i) raw[at + i] = char(v >> (8 * i) & 0xFF); };
    raw[0] = raw[1] = 'I';
    put16(2, 42);
    put32(4, 8);
    put16(8, 2);
    put16(10, 0x0201); put16(12, 4); put32(14, 1); put32(18, 64);
    put16(22, 0x0202); put16(24, 4); put32(26, 1); put32(30, static_cast<quint32>(jpeg.size()));
    put32(34, 0);
    return raw + jpeg;
}

QByteArray small_pdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A6));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    // The top half red, the rest white.
    painter.fillRect(QRect(0, 0, writer.width(), writer.height() / 2), Qt::red);
    painter.drawText(QPoint(writer.width() / 4, writer.height() * 3 / 4), "Page one");
    painter.end();
    return bytes;
}

QByteArray utf16_text() {
    const QString text = QString::fromUtf8("Привет, été 2024\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

QByteArray binary() {
    QByteArray bytes(600, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 37) & 0xFF);
    return bytes;
}

struct Finding {
    const char* name83;
    QByteArray content;
    bool overwritten = false;  // its first cluster belongs to a live file again
};

QString write_volume(const QString& folder, const std::vector<Finding>& findings) {
    FatImageBuilder builder(FatGeometry{});
    uint32_t cluster = 2;
    uint32_t slot = 0;
    for (const Finding& finding : findings) {
        ShortEntry entry;
        entry.name83 = finding.name83;
        entry.first_cluster = cluster;
        entry.size = static_cast<uint32_t>(finding.content.size());
        entry.deleted = true;
        builder.put_entry(Slot{0, slot++}, entry);
        std::memcpy(builder.bytes().data() + builder.cluster_offset(cluster), finding.content.data(),
                    static_cast<std::size_t>(finding.content.size()));
        if (finding.overwritten) builder.set_fat(cluster, 0xFFFF);
        cluster += static_cast<uint32_t>((finding.content.size() + builder.cluster_bytes() - 1) / builder.cluster_bytes());
    }
    const QString path = folder + "/kinds.img";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(reinterpret_cast<const char*>(builder.bytes().data()), static_cast<qint64>(builder.bytes().size()));
    return path;
}

int row_named(MainWindow& w, const QString& name) {
    for (int r = 0; r < w.file_model().rowCount(); ++r)
        if (w.file_model().index(r, 0).data().toString() == name) return r;
    return -1;
}

}  // namespace

class WindowPreviewKindsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void each_kind_of_finding_shows_what_it_holds() {
        const QByteArray jpeg = encoded("JPG");
        const std::vector<Finding> findings = {
            {"APNG    PNG", encoded("PNG")},   {"AGIF    GIF", small_gif()},     {"ABMP    BMP", encoded("BMP")},
            {"AWEBP   WEB", encoded("WEBP")},  {"ATIFF   TIF", encoded("TIFF")},  {"AICO    ICO", encoded("ICO")},
            {"ARAW    NEF", raw_with_preview(jpeg)}, {"APDF    PDF", small_pdf()},
            {"ATEXT   TXT", utf16_text()},     {"ABLOB   BIN", binary()},
            {"AOLD    TXT", QByteArray(300, 'o'), true},
        };
        WindowUnderTest t({write_volume(dir_.path(), findings)});
        MainWindow& w = t.window();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.first_activation();
        w.start_scan();
        QCOMPARE(w.file_model().rowCount(), static_cast<int>(findings.size()));
        const auto select = [&](const char* name) {
            const int row = row_named(w, name);
            w.list_view()->setFocus();
            w.list_view()->selectRow(row);
            return row >= 0 && w.preview_mode();
        };

        // Every picture format, and the raw file's embedded JPEG, as a picture.
        for (const char* name : {"_PNG.PNG", "_GIF.GIF", "_BMP.BMP", "_WEBP.WEB", "_TIFF.TIF", "_ICO.ICO", "_RAW.NEF"}) {
            QVERIFY2(select(name), name);
            QVERIFY2(!w.preview_picture()->pixmap().isNull(), name);
            QVERIFY2(!w.preview_text()->isVisible(), name);
            QVERIFY2(!w.preview_body()->isVisible(), name);
        }
        QVERIFY(select("_RAW.NEF"));
        const QImage raw_shown = w.preview_picture()->pixmap().toImage();
        QCOMPARE(raw_shown.width() * 48, raw_shown.height() * 64);  // the embedded picture's proportions

        // The PDF's first page, red at its top left.
        QVERIFY(select("_PDF.PDF"));
        const QImage page = w.preview_picture()->pixmap().toImage();
        QVERIFY(!page.isNull());
        QVERIFY(page.height() > page.width());  // A6 upright
        const QColor top = page.pixel(page.width() / 2, page.height() / 8);
        const QColor bottom = page.pixel(page.width() / 8, page.height() * 7 / 8);
        QVERIFY2(top.red() > 200 && top.green() < 80, qPrintable(top.name()));
        // White paper under the page's drawing, on a dark palette too.
        QVERIFY2(bottom.red() > 200 && bottom.green() > 200 && bottom.alpha() == 255, qPrintable(bottom.name()));

        // A UTF-16 text, decoded.
        QVERIFY(select("_TEXT.TXT"));
        QVERIFY(w.preview_body()->isVisible());
        QCOMPARE(w.preview_body()->toPlainText().trimmed(), QString::fromUtf8("Привет, été 2024"));

        // Anything else: offsets, bytes and characters of the first 4 KiB.
        QVERIFY(select("_BLOB.BIN"));
        QVERIFY(w.preview_body()->isVisible());
        QVERIFY(w.preview_body()->toPlainText().startsWith("00000000  00 25 4a 6f 94 b9 de 03  28 4d 72 97 bc e1 06 2b  .%Jo....(Mr....+"));
        QVERIFY(w.preview_picture()->pixmap().isNull());

        // An overwritten finding shows its bytes under the warning.
        QVERIFY(select("_OLD.TXT"));
        QCOMPARE(w.file_model().index(row_named(w, "_OLD.TXT"), 2).data().toString(), QString("Overwritten"));
        QVERIFY(w.preview_text()->isVisible());
        QVERIFY(w.preview_text()->text().contains(
            QString::fromStdString(window_text(kEnglishBase, WindowText::preview_overwritten)).toHtmlEscaped()));
        QCOMPARE(w.preview_body()->toPlainText(), QString(300, 'o'));
    }
};

QTEST_MAIN(WindowPreviewKindsTest)
#include "window_preview_kinds_test.moc"
