#include "orla/platform/font_list.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace orla::tk {

std::vector<std::string> FontFamilies(size_t AMax) {
  std::vector<std::string> out;
  if (!QGuiApplication::instance()) return out;
  QStringList names = QFontDatabase::families();
  names.removeDuplicates();
  names.sort(Qt::CaseInsensitive);
  for (const QString& n : names) {
    if (out.size() >= AMax) break;
    // Foundry-qualified duplicates ("Family [Foundry]") name a family already listed.
    if (n.contains('[')) continue;
    out.push_back(n.toStdString());
  }
  return out;
}

}  // namespace orla::tk
