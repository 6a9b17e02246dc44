/*
 * Reads short SURFACE and EXCHANGE scripts and compares the stored entities, warnings and errors
 * with what each script should give. A ReadScript takes its whole script when it is built, so
 * every check follows construction and looks at the entities in its engine by user number. Scripts
 * that should succeed are checked field by field, while faulty ones are checked for their message
 * or just for a nonzero error count. Each script gets its own ReadScript, which keeps the options
 * of one case out of the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/entity_read_support.h"

namespace kestrim {
namespace {

using test::ReadScript;

// The reference points into the engine held by r, so it must not outlive that ReadScript.
cxxSurface& surface_of(ReadScript& r, int n = 1) {
  return r.engine.entities.surfaces.at(n);
}

// An abbreviated option is the first of the list that begins with it, so
// the order of the options decides what a short form means.
TEST(SurfaceReader, AbbreviationsTakeTheFirstOptionInListOrder) {
  ReadScript r(
      "SURFACE 1\n"
      "  Hfo_wOH 0.001 600 1\n"
      "  -e 2\n"      // equilibrate
      "  -d 3e-8\n"   // diff, not donnan or ddl
      "  -s d\n"      // sites, in density units
      "  -o false\n"  // only_counter_ions
      "END\n");
  ASSERT_EQ(r.errors(), 0) << r.output();
  const cxxSurface& s = surface_of(r);
  EXPECT_TRUE(s.solution_equilibria);
  EXPECT_EQ(s.n_solution, 2);
  // This is what tells diff from donnan: had "-d" matched donnan, dl_type would be dl_donnan.
  EXPECT_EQ(s.dl_type, cxxSurface::dl_integrated);
  EXPECT_EQ(s.thickness, 3e-8);
  EXPECT_EQ(s.sites_units, cxxSurface::units_density);
  EXPECT_FALSE(s.only_counter_ions);
  // No option here names a surface type, so type_ddl is the default.
  EXPECT_EQ(s.type, cxxSurface::type_ddl);

  // "-c" is cd_music, listed before capacitances; the integrated diffuse
  // layer that CD-MUSIC does not allow becomes a Donnan layer.
  ReadScript music(
      "SURFACE 1\n"
      "  Goe_uniOH 0.001 600 1\n"
      "  -cap 1.2 4.5\n"
      "  -c\n"
      "  -diff\n"
      "END\n");
  // Replacing the diffuse layer is a warning, not an error, so the surface is still stored and can
  // be examined.
  ASSERT_EQ(music.errors(), 0) << music.output();
  const cxxSurface& m = surface_of(music);
  EXPECT_EQ(m.type, cxxSurface::type_cd_music);
  EXPECT_EQ(m.dl_type, cxxSurface::dl_donnan);
  EXPECT_TRUE(music.has_warning("Borkovec and Westall diffuse layer calculation is not allowed"));
  // One site line gives one plane, Goe, and both capacitances belong to it. They were typed before
  // "-c", which shows that choosing the type afterwards leaves them alone.
  ASSERT_EQ(m.surface_charges.size(), 1u);
  EXPECT_EQ(m.surface_charges[0].capacitance0, 1.2);
  EXPECT_EQ(m.surface_charges[0].capacitance1, 4.5);

  // The type and the diffuse layer are separate settings. "-don" changes only dl_type and leaves
  // the type at type_ddl, while the other three lines leave dl_type at dl_none.
  struct Case {
    const char* line;
    int type;
    int dl_type;
  };
  for (const Case& c : {Case{"-no_e", cxxSurface::type_no_edl, cxxSurface::dl_none},
                        Case{"-cc 0.9", cxxSurface::type_ccm, cxxSurface::dl_none},
                        Case{"-dd", cxxSurface::type_ddl, cxxSurface::dl_none},
                        Case{"-don 2e-9", cxxSurface::type_ddl, cxxSurface::dl_donnan}}) {
    ReadScript one(std::string("SURFACE 1\n  Hfo_wOH 0.001 600 1\n  ") + c.line + "\nEND\n");
    ASSERT_EQ(one.errors(), 0) << c.line << one.output();
    EXPECT_EQ(surface_of(one).type, c.type) << c.line;
    EXPECT_EQ(surface_of(one).dl_type, c.dl_type) << c.line;
  }
  // A constant-capacitance surface takes a single value, kept in capacitance0.
  ReadScript ccm("SURFACE 1\n  Hfo_wOH 0.001 600 1\n  -ccm 0.9\nEND\n");
  EXPECT_EQ(surface_of(ccm).surface_charges[0].capacitance0, 0.9);

  // Without an electrostatic term there is no diffuse layer.
  ReadScript plain("SURFACE 1\n  Hfo_wOH 0.001 600 1\n  -no_edl\n  -donnan\nEND\n");
  // Although -donnan comes after -no_edl, the later option does not win: the layer is dropped with
  // a warning.
  EXPECT_EQ(surface_of(plain).dl_type, cxxSurface::dl_none);
  EXPECT_TRUE(plain.has_warning("No electrostatic term calculations do not allow"));
}

// A site line gives either moles, specific area and grams, or a phase or rate with a keyword, a
// proportion and an area. The part of the name before the underscore picks the plane, so Hfo_wOH
// and Hfo_sOH share Hfo.
TEST(SurfaceReader, SiteLinesPlanesAndTransport) {
  ReadScript r(
      "SURFACE 1\n"
      "  Hfo_wOH 0.002 500 2 dw 1e-13\n"
      "  Hfo_sOH 5e-5\n"
      "  Goe_sOH Goethite equilibrium_phase 0.1 40\n"
      "  Kao_sOH Kaolinite kinetics 0.3\n"
      "  -donnan\n"
      "END\n");
  // Sites of phases and rates cannot move: the surface is read, with a fault.
  EXPECT_TRUE(r.faulted_with("Can`t transport surfaces related to phases or rates (yet)."));
  cxxSurface& s = surface_of(r);
  // The "dw" on a single site line is enough to mark the whole surface as transported.
  EXPECT_TRUE(s.transport);
  ASSERT_EQ(s.surface_comps.size(), 4u);
  const cxxSurfaceComp* weak = s.lookup_comp("Hfo_wOH");
  const cxxSurfaceComp* strong = s.lookup_comp("Hfo_sOH");
  const cxxSurfaceComp* goethite = s.lookup_comp("Goe_sOH");
  const cxxSurfaceComp* kaolinite = s.lookup_comp("Kao_sOH");
  // The lookups return pointers, so this fatal check must come before the fields are read.
  ASSERT_TRUE(weak && strong && goethite && kaolinite);
  EXPECT_EQ(weak->moles, 0.002);
  EXPECT_EQ(weak->Dw, 1e-13);
  EXPECT_EQ(strong->Dw, 1e-13);  // the coefficient of its plane
  EXPECT_EQ(goethite->phase_name, "Goethite");
  EXPECT_EQ(goethite->phase_proportion, 0.1);
  EXPECT_EQ(kaolinite->rate_name, "Kaolinite");
  EXPECT_EQ(kaolinite->phase_proportion, 0.3);
  // A plane with no "dw" keeps a coefficient of zero even though the surface as a whole is
  // transported.
  EXPECT_EQ(kaolinite->Dw, 0.0);

  // Hfo keeps the 500 and 2 of its first line, since the second line gives only moles. Goe takes
  // its area of 40 from the number after the proportion. Kao types no area and gets 0; neither Goe
  // nor Kao types grams, and both get 1.
  struct Plane {
    const char* name;
    double area, grams;
  };
  for (const Plane& p : {Plane{"Hfo", 500.0, 2.0}, Plane{"Goe", 40.0, 1.0},
                         Plane{"Kao", 0.0, 1.0}}) {
    const cxxSurfaceCharge* plane = s.lookup_charge(p.name);
    ASSERT_NE(plane, nullptr) << p.name;
    EXPECT_EQ(plane->specific_area, p.area) << p.name;
    EXPECT_EQ(plane->grams, p.grams) << p.name;
  }

  // A repeated site replaces the earlier one instead of adding to it: 0.003 mol remains, not
  // 0.004, in a single component.
  ReadScript twice("SURFACE 4\n  Hfo_wOH 0.001 600 1\n  Hfo_wOH 0.003\nEND\n");
  EXPECT_TRUE(twice.has_warning("Surface 4 defines site Hfo_wOH twice"));
  ASSERT_EQ(surface_of(twice, 4).surface_comps.size(), 1u);
  EXPECT_EQ(surface_of(twice, 4).surface_comps[0].moles, 0.003);
}

// Several cases depend on order or on what is absent: capacitances need a site line before them,
// and -cd_music needs a surface area. The others hold a bad word, sign or range.
TEST(SurfaceReader, Faults) {
  struct Case {
    const char* lines;
    const char* message;
  };
  for (const Case& c : {
           Case{"  -cap 1 2\n", "Surface component has not been defined for capacitances."},
           Case{"  -ccm 1\n", "A surface must be defined before the capacitance is defined."},
           Case{"  Hfo_wOH 0.001 600 1\n  -sites per_gram\n",
                "Character string expected to be 'Absolute' or 'Density'"},
           Case{"  hfo_wOH 0.001\n", "Expected surface name to begin with a capital letter."},
           Case{"  Hfo_wOH -1\n", "Negative number of sites of surface Hfo_wOH."},
           Case{"  Hfo_wOH 0.001 -600 1\n", "Negative specific area of surface Hfo."},
           Case{"  Hfo_wOH Goethite mineral 0.1\n", "Character string expected to be "
                                                   "'equilibrium_phase' or 'kinetics'"},
           Case{"  Hfo_wOH 0.001 600 1\n  -donnan 1e-8 debye_lengths 2\n",
                "You must enter EITHER thickness OR Debye lengths"},
           Case{"  Hfo_wOH 0.001 600 1\n  -donnan limit 1.5\n",
                "The diffuse-layer limit of surface 1 must be at least 0 and below 1."},
           Case{"  Hfo_wOH 0.001\n  -cd_music\n", "Surface area not defined for Hfo."},
           Case{"  -equilibrate with\n",
                "Expected a solution number with which to equilibrate surface."},
       }) {
    ReadScript r(std::string("SURFACE 1\n") + c.lines + "END\n");
    EXPECT_TRUE(r.faulted_with(c.message)) << c.lines;
  }
}

// Exchangers take the same phase and rate forms as surface sites, and components keep the order of
// their lines, which the indices below rely on.
TEST(ExchangeReader, ExchangersAndOptions) {
  ReadScript r(
      "EXCHANGE 3\n"
      "  X 0.05\n"
      "  HfoX Goethite equilibrium_phase 0.2\n"
      "  KX Kaolinite kinetics 0.1\n"
      "  -e 2\n"
      "  -g false\n"
      "END\n");
  ASSERT_EQ(r.errors(), 0) << r.output();
  const cxxExchange& x = r.engine.entities.exchangers.at(3);
  EXPECT_TRUE(x.solution_equilibria);
  EXPECT_EQ(x.n_solution, 2);
  EXPECT_FALSE(x.pitzer_gammas_on());
  ASSERT_EQ(x.exchange_comps.size(), 3u);
  EXPECT_EQ(x.exchange_comps[0].formula, "X");
  EXPECT_EQ(x.exchange_comps[1].phase_name, "Goethite");
  EXPECT_EQ(x.exchange_comps[1].phase_proportion, 0.2);
  EXPECT_EQ(x.exchange_comps[2].rate_name, "Kaolinite");
  EXPECT_EQ(x.exchange_comps[2].phase_proportion, 0.1);

  // Without a value the option means true, the counterpart of "-g false" above.
  ReadScript on("EXCHANGE 1\n  X 0.05\n  -pitzer_exchange_gammas\nEND\n");
  EXPECT_TRUE(on.engine.entities.exchangers.at(1).pitzer_gammas_on());

  // Lower-case name, negative amount, unknown relation word and missing solution number: only the
  // error count is checked here, not the wording.
  for (const char* line : {"  x 0.1\n", "  X -0.1\n", "  X Calcite mineral 0.1\n", "  -equil\n"}) {
    ReadScript bad(std::string("EXCHANGE 1\n") + line + "END\n");
    EXPECT_GT(bad.errors(), 0) << line;
  }
}

}  // namespace
}  // namespace kestrim
