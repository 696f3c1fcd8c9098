/*
 * Keeps the program's settings in one QSettings store, either the user's own or a given ini file.
 * Getters read the store on each call, so no value is cached here. Setters go through write(),
 * which syncs at once.
 */
#include "app/app_settings.h"

#include <QStandardPaths>

namespace tallowin {

AppSettings::AppSettings() : settings_(std::make_unique<QSettings>("Kestrelwood", "Tallowin")) {}

AppSettings::AppSettings(const QString& ini_file)
    : settings_(std::make_unique<QSettings>(ini_file, QSettings::IniFormat)) {}

bool AppSettings::exists() const { return !settings_->allKeys().isEmpty(); }

// The Documents folder stands in only while the key is missing; a stored empty path is returned as
// it is.
QString AppSettings::path(const QString& documents) const {
    const QVariant value = settings_->value("path");
    return value.isValid() ? value.toString() : documents;
}

int AppSettings::read_int(const char* key, int fallback) const {
    bool ok = false;
    const int value = settings_->value(key).toString().trimmed().toInt(&ok);
    return ok ? value : fallback;
}

void AppSettings::write(const char* key, const QString& value) {
    settings_->setValue(key, value);
    settings_->sync();
}

// 10000 is what language() falls back to, so removing the key reads back the same.
void AppSettings::write_language(int base) {
    if (base == 10000) {
        settings_->remove("language");
        settings_->sync();
    } else {
        write("language", QString::number(base));
    }
}

std::vector<int> AppSettings::column_widths(int columns) const {
    std::vector<int> widths(static_cast<std::size_t>(columns), 0);
    const QStringList parts = settings_->value("column_widths").toString().split(',', Qt::SkipEmptyParts);
    for (int c = 0; c < columns && c < parts.size(); ++c) {
        bool ok = false;
        // Zero marks a column without a usable width: "120,abc,5000" read for four columns gives
        // 120, 0, 0, 0.
        const int width = parts[c].trimmed().toInt(&ok);
        if (ok && width > 0 && width < 4000) widths[static_cast<std::size_t>(c)] = width;
    }
    return widths;
}

void AppSettings::write_column_widths(const std::vector<int>& widths) {
    QStringList parts;
    for (const int width : widths) parts << QString::number(width);
    write("column_widths", parts.join(','));
}

QString documents_folder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

}  // namespace tallowin
