#pragma once
// The program's four settings, each a string value: "language", "path",
// "kfs" and "admin_mode". Values are written the moment they change, never
// at exit.
#include <memory>
#include <vector>

#include <QSettings>
#include <QString>

namespace tallowin {

class AppSettings {
public:
    // The user's settings (organisation "Kestrelwood", application "Tallowin").
    AppSettings();
    // A settings file of its own (tests).
    explicit AppSettings(const QString& ini_file);

    // Whether any value exists yet: a first start has none.
    bool exists() const;

    // Integer values read as decimal text; missing or not a number gives
    // the fallback.
    int language() const { return read_int("language", 10000); }
    QString path(const QString& documents) const;
    bool keep_structure() const { return read_int("kfs", 0) == 1; }
    bool admin_mode() const { return read_int("admin_mode", 0) == 1; }

    // English is the default and is stored by removing the value.
    void write_language(int base);
    void write_path(const QString& path) { write("path", path); }
    void write_keep_structure(bool on) { write("kfs", QString::number(on ? 1 : 0)); }
    void write_admin_mode(bool on) { write("admin_mode", QString::number(on ? 1 : 0)); }

    // The widths the user gave the list's columns (0: fitted to the
    // contents), as "w0,w1,...".
    std::vector<int> column_widths(int columns) const;
    void write_column_widths(const std::vector<int>& widths);

    QSettings& store() { return *settings_; }

private:
    int read_int(const char* key, int fallback) const;
    void write(const char* key, const QString& value);

    std::unique_ptr<QSettings> settings_;
};

// The user's Documents folder.
QString documents_folder();

}  // namespace tallowin
