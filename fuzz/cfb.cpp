// Compound files: mount, list the root, read every stream listed (whole, and as far as it goes)
// and probe for "/Workbook" and an encrypted package.
// Damage must end with the reader's exception; any other exception, a crash, a hang or a
// sanitizer report is a fault. Seeds: fuzz/seeds/cfb.
#include <cstddef>
#include <cstdint>
#include <string>

#include "orla/formats/cfb/ole_layer.h"
#include "orla/formats/cfb/ole_storage.h"
#include "orla/model/types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orla;
  const std::string file(reinterpret_cast<const char*>(data), size);
  try {
    TMemoryStream host(file);
    TVirtualLayer_OLE layer(&host);
    if (layer.Mount()) {
      for (const TVirtualLayer_Item& item : layer.FindFiles("/", "*").Items) {
        char buf[4096];
        const TVirtualHandle p = layer.OpenFilePartial("/" + item.Name);
        if (p == 0) continue;
        while (layer.Read(p, buf, sizeof buf) > 0) {
        }
        layer.CloseFile(p);
        const TVirtualHandle h = layer.OpenFile("/" + item.Name, fmOpenRead);
        if (h == 0) continue;
        while (layer.Read(h, buf, sizeof buf) > 0) {
        }
        layer.CloseFile(h);
      }
    }
    layer.Close();
    if (host.DataString() != file) __builtin_trap();  // reading never writes
  } catch (const EReVuriradedozReader&) {
  }
  try {
    TMemoryStream host(file);
    TOLEDocument doc;
    doc.SideNames = {"\x05SummaryInformation", "\x05" "DocumentSummaryInformation"};
    TOLEStorage().ReadOLEStream(host, doc, "Workbook");
    OLEFileExists(host, "/Book");
    OLEEncryptedPackage(host);
  } catch (const EReVuriradedozReader&) {
  }
  return 0;
}
