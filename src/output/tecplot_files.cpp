// The Tecplot node and element files: one zone per output step.  Without
// "-tecplotall" the first zone of a file carries the title, the variable
// line and the shared data (coordinates and connectivity, or centroids);
// later zones name the shared data and hold only their own variables.
#include <array>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "model/errors.h"
#include "model/utils.h"
#include "output/output.h"
#include "output/result_common.h"
#include "output/tecplot.h"

namespace {

// Writes the zone's records and keeps the first failing status.
class ZoneWriter {
 public:
  explicit ZoneWriter(int unit) : unit_(unit) {}
  void Line(const std::string& text) { Keep(textio::write_line(unit_, text)); }
  // A line of blanks, as a free-format write of one blank gives it.
  void BlankLine() { Keep(textio::write_list(unit_, " ")); }
  // The title, 80 characters, after one blank.
  void Title(const std::string& title) {
    std::string line(1, ' ');
    line.append(textio::pad(title, 80));
    Line(line);
  }
  // A block of values, ten to a line, starting on a new line.
  void Block(std::span<const double> values) {
    static const textio::Format kBlock("(10(E15.7, 1X))");
    Keep(textio::write_fmt(unit_, kBlock, values));
  }
  void Connectivity(const arrays::Array2<int>& connection) {
    static const textio::Format kRow("(8(I10, 1X))");
    for (std::size_t e = 1; e <= connection.extent2(); ++e) {
      Keep(textio::write_fmt(unit_, kRow, connection.column(e)));
    }
  }
  bool ok() const { return status_ == textio::kOk; }

 private:
  void Keep(int status) {
    if (status_ == textio::kOk) status_ = status;
  }
  int unit_;
  int status_ = textio::kOk;
};

// The current time as a zone title shows it ("1.0000 HRS").

// A count right-aligned in 10 columns.
std::string CountText(int n) { return textio::sformat("(I10)", n); }

std::string Quoted(std::string_view name) {
  std::string text(1, '"');
  text.append(name).push_back('"');
  return text;
}

// The names the node file adds after X and Y, each as ,"name".
std::string NodeVariableList() {
  const RunParameters& rp = gRunParameters;
  std::vector<std::string> names;
  if (ThreeD()) names.emplace_back("Z");
  if (rp.TecplotPressure) names.emplace_back("P");
  if (rp.TecplotU) {
    for (int k = 1; k <= rp.NSPEC; ++k) {
      names.emplace_back(gInitialStorage.SPCNAM(k).stripped());
    }
  }
  if (rp.TecplotDensity) names.emplace_back("Rho");
  if (rp.TecplotHead) names.emplace_back("TotalHead");
  if (rp.TecplotSaturation) names.emplace_back("SW");
  if (rp.TecplotVelocity) {
    names.emplace_back("VX");
    names.emplace_back("VY");
    if (ThreeD()) names.emplace_back("VZ");
  }
  std::string list;
  for (const std::string& name : names) list.append(",").append(Quoted(name));
  return list;
}

// Total head H = P / (rho (-g)) + elevation, with g and the elevation along
// z in 3-D and along y in 2-D.  Until the simulation has moved past its
// starting time the density comes from the density law and the current U.
void WriteTotalHead(ZoneWriter& out) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  const PrimaryStorage& p = gPrimaryStorage;
  arrays::Array1<double> head;
  if (head.allocate(static_cast<std::size_t>(rp.NN)) != arrays::kAllocOk) {
    INPERR("Tecplot::PrintTecplotNodeData Error allocating real vector for single-precision total "
           "head Tecplot output");
  }
  const bool threeD = ThreeD();
  const double g = threeD ? rp.GRAVZ : rp.GRAVY;
  const RealVector& elevation = threeD ? p.Z : p.Y;
  const bool densityLaw = rp.TSTART >= rp.TIME;
  for (int i = 1; i <= rp.NN; ++i) {
    double rho = p.RHOEOS(i);
    if (densityLaw) {
      rho = rp.RHOW0;
      for (int k = 1; k <= rp.NSPEC; ++k) rho += (p.UVEC(i, k) - ini.URHOW0(k)) * ini.DRWDU(k);
    }
    head(i) = p.PVEC(i) / (rho * (-g)) + elevation(i);
  }
  out.Block(head.span());
}

}  // namespace

bool Tecplot::PrintTecplotNodeData() {
  gErrorState.DSCODE = "TPN";
  const int unit = gFileTables.UnitTable(iTPN);
  if (unit < 1) return true;
  Tecplot::Data& t = gTecplot;
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& p = gPrimaryStorage;
  const bool threeD = ThreeD();
  ZoneWriter out(unit);

  out.BlankLine();
  const std::string zone = "ZONE T=" + Quoted("N_" + TimeText(gRunParameters.TIME)) + " N=" + CountText(rp.NN) +
                           ", E=" + CountText(rp.NE) +
                           (threeD ? ", F=FEBLOCK, ET=BRICK" : ", F=FEBLOCK, ET=QUADRILATERAL");
  const bool first = !t.TecplotNodeHeaderDone;
  if (first) {
    out.Title("TITLE = " + Quoted(threeD ? "TERVA: FE VOLUME BRICK DATA"
                                         : "TERVA: FE VOLUME QUADRILATERAL DATA"));
    out.Line("VARIABLES = " + Quoted("X") + ", " + Quoted("Y") + NodeVariableList());
    out.Line(zone);
    out.Block(p.X.span());
    out.Block(p.Y.span());
    if (threeD) out.Block(p.Z.span());
  } else {
    out.Line(zone + (threeD ? ", D=(1,2,3,FECONNECT) " : ", D=(1,2,FECONNECT)"));
  }

  if (rp.TecplotPressure) out.Block(p.PVEC.span());
  if (rp.TecplotU) {
    for (int k = 1; k <= rp.NSPEC; ++k) out.Block(p.UVEC.column(k));
  }
  if (rp.TecplotDensity) out.Block(p.RHOEOS.span());
  if (rp.TecplotHead) WriteTotalHead(out);
  if (rp.TecplotSaturation) out.Block(p.SW.span());
  if (rp.TecplotVelocity) {
    out.Block(t.vxNode.span());
    out.Block(t.vyNode.span());
    if (threeD) out.Block(t.vzNode.span());
  }

  if (first) {
    out.BlankLine();
    out.Connectivity(t.iConnection);
    if (!gFileTables.LTPALL) t.TecplotNodeHeaderDone = true;
  }
  return out.ok();
}

bool Tecplot::PrintTecplotElementData() {
  gErrorState.DSCODE = "TPE";
  const int unit = gFileTables.UnitTable(iTPE);
  if (unit < 1) return false;
  Tecplot::Data& t = gTecplot;
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& p = gPrimaryStorage;
  const bool threeD = ThreeD();
  ZoneWriter out(unit);

  for (auto* a : {&t.xCentroid, &t.yCentroid, &t.zCentroid, &t.vxElement, &t.vyElement,
                  &t.vzElement}) {
    a->fill(0.0);
  }
  out.BlankLine();
  const std::string zone = "ZONE T=" + Quoted("VE_" + TimeText(gRunParameters.TIME)) + " I=" + CountText(rp.NE) +
                           ", F=BLOCK";
  const bool first = !t.TecplotElemHeaderDone;
  if (first) {
    out.Title("TITLE = " + Quoted("TERVA: POINT VELOCITY DATA"));
    const std::vector<std::string> names =
        threeD ? std::vector<std::string>{"X", "Y", "Z", "VX", "VY", "VZ"}
               : std::vector<std::string>{"X", "Y", "VX", "VY"};
    std::string line = "VARIABLES = " + Quoted(names.front());
    for (std::size_t j = 1; j < names.size(); ++j) line += ", " + Quoted(names[j]);
    out.Line(line);
    out.Line(zone);
  } else {
    out.Line(zone + (threeD ? ", D=(1,2,3) " : ", D=(1,2)"));
  }

  for (int e = 1; e <= rp.NE; ++e) {
    if (first) {
      const std::array<double, 3> c = ElementCentroid(e, p.INCID, p.X, p.Y, p.Z);
      t.xCentroid(e) = c[0];
      t.yCentroid(e) = c[1];
      t.zCentroid(e) = c[2];
    }
    const std::array<double, 3> v = ElementVelocity(e, p.VELMAG, p.VELANG1, p.VELANG2);
    t.vxElement(e) = v[0];
    t.vyElement(e) = v[1];
    t.vzElement(e) = v[2];
  }
  if (first) {
    out.Block(t.xCentroid.span());
    out.Block(t.yCentroid.span());
    if (threeD) out.Block(t.zCentroid.span());
  }
  out.Block(t.vxElement.span());
  out.Block(t.vyElement.span());
  if (threeD) out.Block(t.vzElement.span());

  if (!gFileTables.LTPALL) t.TecplotElemHeaderDone = true;
  return out.ok();
}
