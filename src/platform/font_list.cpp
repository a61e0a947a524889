/*
 * Queries Qt's font database for family names and measures fonts for layout. The functions share
 * no state, and each gives an empty or zero result until a QGuiApplication exists. Both measuring
 * functions work at a rounded whole pixel size, then scale the result back to the fractional size.
 */
#include "orla/platform/font_list.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace orla::tk {

std::vector<std::string> FontFamilies(size_t AMax) {
  std::vector<std::string> out;
  if (!QGuiApplication::instance()) return out;
  QStringList names = QFontDatabase::families();
  names.removeDuplicates();
  names.sort(Qt::CaseInsensitive);
  for (const QString& n : names) {
    // Tested after sorting, so the cap keeps the alphabetically first names; bracketed names
    // skipped below don't count towards it.
    if (out.size() >= AMax) break;
    // Foundry-qualified duplicates ("Family [Foundry]") name a family already listed.
    if (n.contains('[')) continue;
    out.push_back(n.toStdString());
  }
  return out;
}

double DigitAdvance(std::string_view family, double pixelSize) {
  // The negated range test also turns away NaN, which fails both comparisons.
  if (!QGuiApplication::instance() || family.empty() || !(pixelSize >= 1 && pixelSize <= 1e5)) return 0;
  const QString name = QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size()));
  QFont font(name);
  font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(false);
  // QFontInfo reports the font actually matched, so a substitute shows up as a different name.
  if (QFontInfo(font).family().compare(name, Qt::CaseInsensitive) != 0) return 0;
  const QFontMetricsF metrics(font);
  double widest = 0;
  for (char16_t d = u'0'; d <= u'9'; ++d) widest = std::max(widest, metrics.horizontalAdvance(QChar(d)));
  // Measured at a whole pixel size: scaled to the size asked for.
  return widest * pixelSize / font.pixelSize();
}

double LineHeight(std::string_view family, double pixelSize) {
  if (!QGuiApplication::instance() || !(pixelSize >= 1 && pixelSize <= 1e5)) return 0;
  QFont font(QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size())));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
  font.setHintingPreference(QFont::PreferNoHinting);
  const QFontMetricsF metrics(font);
  // For 12.5 the font is set to 13, and its height is multiplied by 12.5 / 13.
  return (metrics.ascent() + metrics.descent()) * pixelSize / font.pixelSize();
}

}  // namespace orla::tk
