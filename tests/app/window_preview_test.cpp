// The Status/Preview area: its two modes and four ways of switching, the
// notice for files without a preview, and JPEG findings shown as pictures
// recovered into memory.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

#include "app/file_list_model.h"
#include "commands/memory_recovery.h"
#include "fat/fat_image_builder.h"
#include "lang/language_table.h"
#include "lang/window_text.h"
#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

namespace {

QByteArray small_jpeg() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QPainter(&image).fillRect(0, 0, 32, 24, Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// A FAT16 volume with five deleted files in its root: a photo, a text, a
// name without an extension, a ".JPG" whose bytes are no picture, each in
// free clusters of its own, and a text whose clusters cannot be read.
QString write_volume(const QString& folder, const QByteArray& jpeg) {
    FatImageBuilder builder(FatGeometry{});
    uint32_t cluster = 2;
    uint32_t slot = 0;
    auto add = [&](const char* name83, const QByteArray& content) {
        ShortEntry entry;
        entry.name83 = name83;
        // A finding with no content to read: its clusters lie past the volume's end.
        entry.first_cluster = content.isEmpty() ? 60000 : cluster;
        entry.size = static_cast<uint32_t>(content.isEmpty() ? 300 : content.size());
        entry.deleted = true;
        builder.put_entry(Slot{0, slot++}, entry);
        std::memcpy(builder.bytes().data() + builder.cluster_offset(cluster), content.data(),
                    static_cast<std::size_t>(content.size()));
        cluster += static_cast<uint32_t>((content.size() + builder.cluster_bytes() - 1) / builder.cluster_bytes());
    };
    add("PHOTO   JPG", jpeg);
    add("README  TXT", QByteArray(300, 'r'));
    add("NOTES      ", QByteArray(200, 'n'));
    add("BROKEN  JPG", QByteArray(700, 'x'));
    add("EMPTY   TXT", QByteArray());
    const QString path = folder + "/photos.img";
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

class WindowPreviewTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QByteArray jpeg_ = small_jpeg();

    void scan(WindowUnderTest& t) {
        t.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&t.window()));
        t.window().first_activation();
        t.window().start_scan();
        QCOMPARE(t.window().file_model().rowCount(), 5);
    }

    static void select(MainWindow& w, int row) {
        w.list_view()->setFocus();
        w.list_view()->selectRow(row);
    }

private slots:
    void modes_switch_by_selection_header_and_focus() {
        WindowUnderTest t({write_volume(dir_.path(), jpeg_)});
        t.watch_models();
        scan(t);
        MainWindow& w = t.window();
        QVERIFY(!w.preview_mode());
        QVERIFY(w.log_view()->isVisible());
        QVERIFY(w.status_header()->text().contains("<b>Status</b>"));

        // The header's "Preview" with no row selected: a box and a log line.
        QTest::mouseClick(w.status_header(), Qt::LeftButton, {}, QPoint(120, 5));
        QVERIFY(!w.preview_mode());
        QCOMPARE(t.boxes.size(), std::size_t{1});
        QCOMPARE(t.boxes[0].text, QString(" No files to preview"));
        QCOMPARE(t.boxes[0].kind, MessageKind::information);
        QCOMPARE(t.log_lines().last(), QString(" No files to preview"));

        // Selecting an empty file: the notice instead of the log.
        select(w, row_named(w, "_MPTY.TXT"));
        QVERIFY(w.preview_mode());
        QVERIFY(!w.log_view()->isVisible());
        QVERIFY(w.preview_text()->isVisible());
        QCOMPARE(w.preview_text()->text(), QString("<p align=\"center\">Preview is not available for this type of file</p>"));
        QVERIFY(w.status_header()->text().contains("<b>Preview</b>"));

        // A text, with or without an extension, shows its beginning.
        select(w, row_named(w, "_OTES"));
        QVERIFY(!w.preview_text()->isVisible());
        QVERIFY(w.preview_body()->isVisible());
        QCOMPARE(w.preview_body()->toPlainText(), QString(200, 'n'));

        // Left part of the header: back to the log; right part: the preview again.
        QTest::mouseClick(w.status_header(), Qt::LeftButton, {}, QPoint(20, 5));
        QVERIFY(!w.preview_mode());
        QVERIFY(w.log_view()->isVisible());
        QTest::mouseClick(w.status_header(), Qt::LeftButton, {}, QPoint(120, 5));
        QVERIFY(w.preview_mode());

        // The list losing the focus: the log again, no row selected.
        w.target_edit()->setFocus();
        QTRY_VERIFY(!w.preview_mode());
        QVERIFY(w.log_view()->isVisible());
        QVERIFY(w.list_view()->selectionModel()->selectedRows().isEmpty());
    }

    void a_jpeg_finding_shows_its_picture() {
        WindowUnderTest t({write_volume(dir_.path(), jpeg_)});
        scan(t);
        MainWindow& w = t.window();
        const int lines_before = t.log_lines().size();
        select(w, row_named(w, "_HOTO.JPG"));
        QVERIFY(w.preview_mode());
        QVERIFY(!w.preview_text()->isVisible());
        const QPixmap picture = w.preview_picture()->pixmap();
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.width() * 48, picture.height() * 64);  // the picture's proportions
        const QImage shown = picture.toImage();
        QVERIFY(qAbs(QColor(shown.pixel(2, 2)).red() - 255) < 40);  // the yellow corner
        QCOMPARE(t.log_lines().size(), lines_before);  // a preview logs nothing
        QCOMPARE(t.session().BatchDone, 0);

        // A ".JPG" that no image plugin reads says so instead of a blank area.
        select(w, row_named(w, "_ROKEN.JPG"));
        QVERIFY(w.preview_text()->isVisible());
        QVERIFY(w.preview_text()->text().contains(
            QString::fromStdString(window_text(kEnglishBase, WindowText::preview_unreadable))));
        QVERIFY(w.preview_picture()->pixmap().isNull());
    }

    void recovery_into_memory_gives_the_bytes_within_the_limit() {
        WindowUnderTest t({write_volume(dir_.path(), jpeg_)});
        scan(t);
        MainWindow& w = t.window();
        const FileInfo* photo = w.file_model().file_at(row_named(w, "_HOTO.JPG"));
        QVERIFY(photo);
        const auto bytes = recover_to_memory(t.session(), *photo);
        QVERIFY(bytes.has_value());
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())), jpeg_);
        QVERIFY(!recover_to_memory(t.session(), *photo, photo->size - 1).has_value());
    }
};

QTEST_MAIN(WindowPreviewTest)
#include "window_preview_test.moc"
