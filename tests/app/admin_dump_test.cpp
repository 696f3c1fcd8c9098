// The administrator dumps from the window: one save dialog per checked
// finding or drive, in order, a cancel skipping only that one, the raw bytes
// in the files chosen, and a log line instead of a file where nothing was read.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "window_fixture.h"

using namespace tallowin;
using namespace tallowin::testing;

namespace {

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray image_bytes(const char* relative, qint64 offset, qint64 length) {
    return file_bytes(fixture(relative)).mid(offset, length);
}

// ntfs4k.img: 4096-byte clusters, the MFT at cluster 4, 1024-byte records.
constexpr qint64 kMftStart = 4 * 4096;
constexpr qint64 kRecordBytes = 1024;

}  // namespace

class AdminDumpTest : public QObject {
    Q_OBJECT

private slots:
    void mft_records_of_checked_findings() {
        WindowUnderTest t({fixture("fat/fat12.img"), fixture("ntfs/ntfs4k.img")});
        MainWindow& w = t.window();
        w.first_activation();
        w.start_scan();
        Session& session = t.session();
        std::vector<int32_t> ntfs;
        int32_t fat = -1;
        for (int32_t i = 0; i < session.FoundCount; ++i) {
            const FileInfo& file = session.FoundFiles[static_cast<std::size_t>(i)];
            if (file.file_system == FileSystem::ntfs && ntfs.size() < 2) ntfs.push_back(i);
            if (file.file_system != FileSystem::ntfs && fat < 0) fat = i;
        }
        QCOMPARE(ntfs.size(), std::size_t{2});
        QVERIFY(fat >= 0);
        for (const int32_t i : {ntfs[0], ntfs[1], fat}) session.FoundFiles[static_cast<std::size_t>(i)].checked = true;

        QTemporaryDir out;
        QStringList captions;
        w.choose_save_file = [&](const QString& caption) {
            captions << caption;
            // The first dialog is cancelled; the second saves.
            return captions.size() == 1 ? QString() : out.filePath("record.bin");
        };
        const qsizetype log_before = t.log_lines().size();
        w.read_selected_mft();

        // The FAT finding has no record: no dialog, one line in the log.
        QCOMPARE(captions.size(), 2);
        const auto& first = session.FoundFiles[static_cast<std::size_t>(ntfs[0])];
        const auto& second = session.FoundFiles[static_cast<std::size_t>(ntfs[1])];
        QVERIFY(captions[0].endsWith(QString::fromStdString(first.name.str())));
        QVERIFY(captions[1].endsWith(QString::fromStdString(second.name.str())));
        QCOMPARE(file_bytes(out.filePath("record.bin")),
                 image_bytes("ntfs/ntfs4k.img", kMftStart + second.entry_id * kRecordBytes, kRecordBytes));
        const QStringList log = t.log_lines().mid(log_before);
        QCOMPARE(log.size(), 1);
        QVERIFY(log[0].contains("not on NTFS"));
        QVERIFY(t.boxes.empty());
    }

    void first_sectors_of_checked_drives() {
        WindowUnderTest t({fixture("fat/fat16.img"), fixture("ntfs/ntfs4k.img")});
        MainWindow& w = t.window();
        for (DriveInfo& drive : t.session().DriveList) drive.checked = true;
        QTemporaryDir out;
        QStringList saved;
        w.choose_save_file = [&](const QString&) {
            saved << out.filePath(QString("sector%1.bin").arg(saved.size()));
            return saved.last();
        };
        // A file of that name is replaced by the one the user confirmed.
        QFile existing(out.filePath("sector0.bin"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(QByteArray(4096, 'x'));
        existing.close();

        w.read_first_sectors();
        QCOMPARE(saved.size(), 2);
        QCOMPARE(file_bytes(saved[0]), image_bytes("fat/fat16.img", 0, 512));
        QCOMPARE(file_bytes(saved[1]), image_bytes("ntfs/ntfs4k.img", 0, 512));

        // Nothing checked: nothing asked.
        saved.clear();
        for (DriveInfo& drive : t.session().DriveList) drive.checked = false;
        w.read_first_sectors();
        QVERIFY(saved.isEmpty());
    }
};

QTEST_MAIN(AdminDumpTest)
#include "admin_dump_test.moc"
