// Transport of mobile surfaces. Surface sites with a positive diffusion
// coefficient (colloids, charged particles) move with the water and diffuse
// between cells, carrying their charge plane and the ions they hold. With
// every shift the mobile part of each surface moves one cell downstream; in
// every mix run mobile sites are exchanged between neighbouring mobile cells
// and between a mobile cell and its stagnant cells, in proportion to the
// dispersion mix fractions and, with -multi_d, to the sites' coefficients.
// A site with a coefficient of 0 or below stays where it is.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "engine/base/constants.h"
#include "engine/classes/Components.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The share of a plane moved in one exchange: tiny shares are dropped, and
// never the whole of a surface leaves its cell.
double surface_share(double f) {
  // A negative share also becomes 0 here, since the test has no lower bound.
  if (f < 1e-8) f = 0.0;
  // A computed share of 1.3 is cut to 0.99999999, so the losing cell keeps a hundred-millionth of
  // the plane and its sites do not go negative.
  return std::min(f, 0.99999999);
}

// The part of a surface that belongs to one charge plane.
cxxSurface surface_plane_part(const cxxSurface& surface, const std::string& plane) {
  // The copy keeps the surface's other settings; only the lists of sites and planes are filled
  // again, so the part can be handed to accumulate as a surface of its own.
  cxxSurface part = surface;
  part.surface_comps.clear();
  part.surface_charges.clear();
  for (const cxxSurfaceComp& site : surface.surface_comps)
    if (site.charge_name == plane) part.surface_comps.push_back(site);
  for (const cxxSurfaceCharge& charge : surface.surface_charges)
    if (charge.name == plane) part.surface_charges.push_back(charge);
  return part;
}

// The first site of each charge plane that is mobile (a negative
// coefficient keeps a site in place).
std::vector<const cxxSurfaceComp*> diffusing_planes(const cxxSurface& surface) {
  std::vector<const cxxSurfaceComp*> sites;
  const auto& comps = surface.surface_comps;
  for (std::size_t i = 0; i < comps.size(); ++i) {
    // Written as a negated comparison, so a coefficient that is not a number counts as immobile
    // too.
    if (!(comps[i].Dw > 0.0)) continue;
    bool earlier = false;
    // The test looks at all earlier sites of the plane, mobile or not. A plane whose first site is
    // immobile is therefore not returned, even if a later site has a positive coefficient.
    for (std::size_t j = 0; j < i && !earlier; ++j)
      earlier = comps[j].charge_name == comps[i].charge_name;
    // The pointers lead into the surface passed in, so it must outlive the result and its site
    // list must not change meanwhile.
    if (!earlier) sites.push_back(&comps[i]);
  }
  return sites;
}

const cxxSurfaceComp* site_of_formula(const cxxSurface& surface, const std::string& formula) {
  for (const cxxSurfaceComp& site : surface.surface_comps)
    if (site.formula == formula) return &site;
  return nullptr;
}

}  // namespace

// Returns first times first_factor plus one plane of second times second_factor. An exchange calls
// it twice with the same source and shares of opposite sign: with f = 0.1 the gaining cell adds
// 0.1 of the plane and the losing cell adds -0.1 of it, so the total over both cells is kept. The
// result is a new value, so a caller may assign it to the surface that first points to.
cxxSurface Kestrim::sum_surface(const cxxSurface* first, double first_factor,
                                const cxxSurface& second, const std::string& plane,
                                double second_factor, double dw) {
  if (first == nullptr) report_error_and_stop("Null pointer for surface 1 in sum_surface.");
  cxxSurface sum = *first;
  sum.description = "Copy";
  sum.scale(first_factor);
  // A share of exactly 0 still brings the plane's sites into the sum.
  if (second_factor == 0.0) second_factor = 1e-30;
  sum.accumulate(surface_plane_part(second, plane), second_factor);
  // The sum belongs to no solution yet, so the link that came with the copy of first is cut.
  sum.solution_equilibria = false;
  sum.n_solution = -99;
  sum.transport = false;
  for (cxxSurfaceComp& site : sum.surface_comps) {
    // All sites of the plane get the one coefficient dw, which is why callers pass a plane's
    // representative site and not each site in turn.
    if (site.charge_name == plane) site.Dw = dw;
    // The transport flag is worked out again from the sites: one positive coefficient anywhere in
    // the sum is enough to make the whole surface take part in later exchanges.
    if (site.Dw > 0.0) sum.transport = true;
  }
  sum.order_comps();
  sum.sum_totals();
  return sum;
}

// Builds the surface that cell would hold if the mobile sites of the source moved there: those
// sites with their planes, joined by the immobile planes already stored in cell. The store changes
// only when remove is true, and then only at the source's number; putting the result under cell is
// left to the caller.
cxxSurface Kestrim::extract_mobile_surface(const cxxSurface& source_in, int cell, bool remove) {
  // The source may be replaced or deleted below.
  const cxxSurface source = source_in;
  // Starting from a copy carries over the source's general settings before its sites and planes
  // are cleared.
  cxxSurface result = source;
  result.n_user = result.n_user_end = cell;
  result.description = format_string("Surface defined in simulation %d.", run.simulation);
  result.solution_equilibria = false;
  result.transport = true;
  result.surface_comps.clear();
  result.surface_charges.clear();
  int mobile = 0;
  for (const cxxSurfaceComp& site : source.surface_comps) {
    if (!(site.Dw > 0.0)) continue;
    result.surface_comps.push_back(site);
    ++mobile;
    // Several sites can share a plane, and the lookup keeps the plane from being added a second
    // time with its charge and ions.
    if (result.lookup_charge(site.charge_name) == nullptr)
      if (const cxxSurfaceCharge* plane =
              find_by_name(source.surface_charges, site.charge_name, &cxxSurfaceCharge::name))
        result.surface_charges.push_back(*plane);
  }
  // The destination's immobile sites and their planes stay in the
  // destination.
  if (mobile > 0)
    if (const cxxSurface* destination = find_numbered(entities.surfaces, cell)) {
      // A copy is taken because sum_surface is called once for each plane and must read the
      // destination's amounts unchanged.
      const cxxSurface kept = *destination;
      const auto& comps = kept.surface_comps;
      for (std::size_t i = 0; i < comps.size(); ++i) {
        if (comps[i].Dw > 0.0) continue;
        bool earlier = false;
        for (std::size_t j = 0; j < i && !earlier; ++j)
          earlier = comps[j].charge_name == comps[i].charge_name;
        // The weights of 1 add the plane in full, and the last argument sets its coefficient to 0,
        // so that it stays in place in later shifts and mix runs.
        if (!earlier) result = sum_surface(&result, 1.0, kept, comps[i].charge_name, 1.0, 0.0);
      }
      result.n_user = result.n_user_end = cell;
    }
  // The source keeps its immobile sites (a coefficient of 0 or below); a
  // source that had only mobile sites is emptied, so that no site is in two
  // cells at once.
  if (remove && mobile > 0) {
    cxxSurface rest = source;
    rest.surface_comps.clear();
    rest.surface_charges.clear();
    rest.transport = false;
    for (const cxxSurfaceComp& site : source.surface_comps) {
      if (site.Dw > 0.0) continue;
      rest.surface_comps.push_back(site);
      if (rest.lookup_charge(site.charge_name) == nullptr)
        if (const cxxSurfaceCharge* plane =
                find_by_name(source.surface_charges, site.charge_name, &cxxSurfaceCharge::name))
          rest.surface_charges.push_back(*plane);
    }
    // The test is on sites, not planes: without sites nothing is left to store, so the entry is
    // erased under the source's own number. Pointers to that stored surface are invalid from here
    // on.
    if (rest.surface_comps.empty()) {
      entities.surfaces.erase(source.n_user);
    } else {
      rest.order_comps();
      rest.sum_totals();
      entities.surfaces.insert_or_assign(source.n_user, std::move(rest));
    }
  }
  // The site order and totals are renewed last, after the sites and planes have been put together
  // by hand.
  result.order_comps();
  result.sum_totals();
  return result;
}

// Gives a cell without a surface something to add its neighbour's planes to. With two or more
// planes the amounts are scaled by 0 and only the first plane is added back. The callers enter the
// template with weight 0 in their first sum, so it supplies structure and no moles.
cxxSurface Kestrim::first_plane_template(const cxxSurface& surface) {
  if (surface.surface_charges.size() < 2 || surface.surface_comps.empty()) return surface;
  return sum_surface(&surface, 0.0, surface, surface.surface_charges.front().name, 1.0,
                     surface.surface_comps.front().Dw);
}

// Scales diffusion coefficients with temperature over viscosity, relative to water at the
// reference temperature. Water half as viscous at that same temperature gives a factor of 2;
// without a positive viscosity the coefficients stay as they are.
double Kestrim::surface_viscosity_factor() const {
  return water.water_viscosity > 0.0
             ? water.water_viscosity_25 * model.temperature_k / (water.water_viscosity * reference_kelvin)
             : 1.0;
}

// Stores the surfaces that a mix run collected. They are moved out of the map, which should not be
// read afterwards.
void Kestrim::write_changed_surfaces(std::map<int, cxxSurface>& changed) {
  const TransportSettings& t = transport;
  const int n = t.cells;
  // Stagnant cells follow the outflow boundary n + 1, so 10 cells with one stagnant layer end at
  // 10 * 2 + 1 = 21.
  const int highest = n * (t.stagnant_layers + 1) + 1;
  for (auto& [c, surface] : changed) {
    // A constant boundary keeps its composition, so whatever was exchanged with it is not written
    // back.
    if ((c == 0 && t.bc_first == 1) || (c == n + 1 && t.bc_last == 1)) continue;
    if (c < 0 || c > highest) continue;
    surface.n_user = surface.n_user_end = c;
    entities.surfaces.insert_or_assign(c, std::move(surface));
  }
}

// Visits the interfaces between cells d - 1 and d from the inflow to the outflow end. Amounts to
// move are read from the stored surfaces, which stay untouched until the end, while gains and
// losses gather in a map. The outcome of one interface therefore does not feed the shares taken at
// the next.
int Kestrim::diffuse_surface_mobile(double dt) {
  const TransportSettings& t = transport;
  const TransportWork& w = transport_work;
  const int n = t.cells;
  const auto& cells = t.transport_cells;
  auto porosity = [&cells](int c) { return cells[static_cast<std::size_t>(c)].porosity; };
  auto water_of = [this](int c) {
    const cxxSolution* solution = find_numbered(entities.solutions, c);
    return solution != nullptr ? solution->mass_water : 0.0;
  };
  const double limit = t.diffusion_porosity_limit;
  const double exponent = t.porosity_exponent;
  const double viscosity = surface_viscosity_factor();
  const bool multi_d = t.multi_d == 1;
  std::map<int, cxxSurface> changed;

  for (int d = 1; d <= n + 1; ++d) {
    const int h = d - 1;
    // Interface n + 1 has no mobile cell on its far side, so the porosity is tested only for d up
    // to n. The boundary interfaces count only at constant ends.
    if (d <= n && porosity(d) < limit) continue;
    if (d == 1 && t.bc_first != 1) continue;
    if (d == n + 1 && t.bc_last != 1) continue;
    if (d != 1 && porosity(h) < limit) continue;
    const cxxSurface* A = find_numbered(entities.surfaces, d);
    const cxxSurface* B = find_numbered(entities.surfaces, h);
    const bool a_moves = A != nullptr && A->transport;
    const bool b_moves = B != nullptr && B->transport;
    if (!a_moves && !b_moves) continue;

    // The share of cell h in the dispersion mix across this interface.
    double u = 0.0;
    {
      // The outflow interface has no mix of its own and is read from the last cell's. With 10
      // cells, interface 4 takes the share of cell 3 in mix 4, and interface 11 the share of cell
      // 11 in mix 10.
      const int mixed = std::min(d, n);
      const int to = d == n + 1 ? n + 1 : h;
      auto mix = w.dispersion_mixes.find(mixed);
      if (mix != w.dispersion_mixes.end()) {
        auto share = mix->second.fractions.find(to);
        if (share != mix->second.fractions.end()) u = share->second;
      }
    }
    // The working surfaces of the two cells, and the weights with which
    // they enter their first sum (0 for a template of the neighbour's sites).
    cxxSurface right = A != nullptr ? *A : first_plane_template(extract_mobile_surface(*B, d, false));
    // A template must enter with weight 0, or the neighbour's sites would be counted in this cell
    // on top of the share that moves.
    double right_weight = A != nullptr ? 1.0 : 0.0;
    bool right_set = false;
    const bool has_left = h > 0 || t.bc_first == 1;
    cxxSurface left(io);
    double left_weight = 1.0;
    bool left_set = false;
    if (has_left) {
      // Cell h was the right-hand cell of the previous interface, so its surface may already hold
      // an exchange; starting from the stored one would lose it. The right-hand cell needs no such
      // lookup, because interfaces are visited in rising order.
      auto earlier = changed.find(h);
      if (earlier != changed.end())
        left = earlier->second;
      else if (B != nullptr)
        left = *B;
      else {
        left = first_plane_template(extract_mobile_surface(*A, h, false));
        left_weight = 0.0;
      }
    }
    // Geometry of the interface.
    double p_b = 0.0, I = 0.0, J = 0.0;
    if (d == 1) {
      p_b = porosity(1);
      I = cells[1].cell_length;
      J = water_of(1) / I;
    } else if (d == n + 1) {
      p_b = porosity(n);
      I = cells[static_cast<std::size_t>(n)].cell_length;
      J = water_of(n) / I;
    } else {
      const double L_h = cells[static_cast<std::size_t>(h)].cell_length;
      const double L_d = cells[static_cast<std::size_t>(d)].cell_length;
      p_b = porosity(h);
      I = L_h + L_d;
      // J is the mean water per length and porosity of both cells, times the smaller porosity. Two
      // cells of length 0.1, porosity 0.3 and 1 kg of water give 1 / 0.03 * 0.3 = 10, and I / 2 =
      // 0.1 is the distance between their centres.
      J = 0.5 * (water_of(h) / (L_h * porosity(h)) + water_of(d) / (L_d * porosity(d))) *
          std::min(porosity(h), porosity(d));
    }
    const double p_d = d == n + 1 ? p_b : porosity(d);
    auto share = [&](double D) {
      // Without multi_d the share is the dispersion mix fraction alone, and the coefficient only
      // decides whether a site moves.
      const double f = multi_d ? D * viscosity * J * dt / (I / 2.0) : 0.0;
      return surface_share(f + u);
    };

    // From cell h to cell d.
    if (b_moves)
      for (const cxxSurfaceComp* site : diffusing_planes(*B)) {
        // The coefficient is lowered for the porosity of the source cell, then averaged with that
        // of the same site in the other cell if it moves there too: 4e-11 and 2e-11 give 3e-11.
        double D = std::pow(p_b, exponent) * site->Dw;
        if (a_moves)
          if (const cxxSurfaceComp* other = site_of_formula(*A, site->formula)) {
            const double there = std::pow(p_d, exponent) * other->Dw;
            if (there > 0.0) D = (D + there) / 2.0;
          }
        const double f = share(D);
        // A boundary cell can give or take sites but gets no new surface, so at the first
        // interface only the right cell changes and at the last only the left.
        if (d <= n) {
          right = sum_surface(&right, right_weight, *B, site->charge_name, f, site->Dw);
          // From now on the working surface holds real amounts; a weight of 0 in the next sum
          // would wipe out the plane just added.
          right_weight = 1.0;
          right_set = true;
        }
        if (h > 0) {
          left = sum_surface(&left, left_weight, *B, site->charge_name, -f, site->Dw);
          left_weight = 1.0;
          left_set = true;
        }
      }
    // From cell d to cell h.
    if (a_moves)
      for (const cxxSurfaceComp* site : diffusing_planes(*A)) {
        // The way back reads the stored surface of cell d, not the working one, so sites that have
        // just arrived from cell h are not sent back in the same exchange.
        double D = std::pow(p_d, exponent) * site->Dw;
        if (b_moves)
          if (const cxxSurfaceComp* other = site_of_formula(*B, site->formula)) {
            const double there = std::pow(p_b, exponent) * other->Dw;
            if (there > 0.0) D = (D + there) / 2.0;
          }
        const double f = share(D);
        if (h > 0) {
          left = sum_surface(&left, left_weight, *A, site->charge_name, f, site->Dw);
          left_weight = 1.0;
          left_set = true;
        }
        if (d <= n) {
          right = sum_surface(&right, right_weight, *A, site->charge_name, -f, site->Dw);
          right_weight = 1.0;
          right_set = true;
        }
      }
    if (right_set) {
      right.n_user = right.n_user_end = d;
      changed.insert_or_assign(d, std::move(right));
    }
    if (left_set) {
      left.n_user = left.n_user_end = h;
      changed.insert_or_assign(h, std::move(left));
    }
  }
  write_changed_surfaces(changed);
  return 1;
}

// Exchanges mobile sites between cell i, its stagnant cells and deeper layers, along the stored
// mixes. As between mobile cells, shares come from the stored surfaces and the results are written
// together at the end. It returns 1; the caller takes 0 as an error.
int Kestrim::diffuse_surface_stagnant(int i) {
  const TransportSettings& t = transport;
  const int n = t.cells;
  const int L = t.stagnant_layers;
  const auto& cells = t.transport_cells;
  const int records = static_cast<int>(cells.size());
  auto porosity = [&cells](int c) { return cells[static_cast<std::size_t>(c)].porosity; };
  const double limit = t.diffusion_porosity_limit;
  const double exponent = t.porosity_exponent;
  const double viscosity = surface_viscosity_factor();
  const bool multi_d = t.multi_d == 1;
  std::map<int, cxxSurface> changed;

  for (int k = 0; k < std::max(L, 1); ++k) {
    // With 10 cells and two stagnant layers, cell 3 gives U = 3 and then U = 14, whose mix leads
    // on to cell 24.
    const int U = k == 0 ? i : i + k * n + 1;
    if (U < 0 || U >= records || porosity(U) < limit) continue;
    const cxxMix* mix = find_numbered(entities.mixes, U);
    if (mix == nullptr) continue;
    for (const auto& entry : mix->fractions) {
      const int partner = entry.first;
      const double x = entry.second;
      // Taking only partners with a higher number handles each pair once, though both cells may
      // have a mix that names the other.
      if (partner <= U || partner >= records || porosity(partner) < limit) continue;
      const cxxSolution* solution_t = find_numbered(entities.solutions, partner);
      const cxxSolution* solution_u = find_numbered(entities.solutions, U);
      if (solution_t == nullptr || solution_u == nullptr) continue;
      const cxxSurface* W = find_numbered(entities.surfaces, partner);
      const cxxSurface* S = find_numbered(entities.surfaces, U);
      const bool w_moves = W != nullptr && W->transport;
      const bool s_moves = S != nullptr && S->transport;
      if (!w_moves && !s_moves) continue;

      double q_weight = 1.0, r_weight = 1.0;
      auto working = [&](int cell, const cxxSurface* own, const cxxSurface* other,
                         double& weight) {
        // A cell that already took part in an exchange goes on from that result. Otherwise its own
        // surface is used, and only a cell without one starts from a template, with its weight set
        // to 0.
        auto earlier = changed.find(cell);
        if (earlier != changed.end()) return earlier->second;
        if (own != nullptr) return *own;
        weight = 0.0;
        return first_plane_template(extract_mobile_surface(*other, cell, false));
      };
      cxxSurface Q = working(U, S, W, q_weight);
      cxxSurface R = working(partner, W, S, r_weight);
      const double phi_u = porosity(U);
      const double phi_t = porosity(partner);
      // Turns the mix fraction into a factor for a site's own coefficient. When both porosities
      // equal diffusion_porosity, the coefficient equals default_dw and the viscosity factor is 1,
      // the porosity terms cancel and the share becomes x divided by the source's water: with 1 kg
      // it is x again.
      const double l =
          multi_d ? x * std::min(phi_u, phi_t) /
                        (std::pow(t.diffusion_porosity, exponent) * t.default_dw *
                         t.diffusion_porosity)
                  : x;
      // Moves the diffusing planes of from (porosity phi_from, water of
      // its solution) into gain and out of lose.
      auto exchange = [&](const cxxSurface& from, bool other_moves, const cxxSurface* other,
                          double phi_from, double phi_other, double water, cxxSurface& gain,
                          double& gain_weight, cxxSurface& lose, double& lose_weight) {
        for (const cxxSurfaceComp* site : diffusing_planes(from)) {
          double f = x;
          if (multi_d) {
            double D = std::pow(phi_from, exponent) * site->Dw * viscosity;
            if (other_moves)
              if (const cxxSurfaceComp* match = site_of_formula(*other, site->formula)) {
                const double there = std::pow(phi_other, exponent) * match->Dw * viscosity;
                if (there > 0.0) D = (D + there) / 2.0;
              }
            f = D * l / water;
          }
          f = surface_share(f);
          gain = sum_surface(&gain, gain_weight, from, site->charge_name, f, site->Dw);
          lose = sum_surface(&lose, lose_weight, from, site->charge_name, -f, site->Dw);
          // Both weights become 1 after the first plane, so the next planes add to the sums
          // instead of replacing them.
          gain_weight = lose_weight = 1.0;
        }
      };
      if (w_moves)
        exchange(*W, s_moves, S, phi_t, phi_u, solution_t->mass_water, Q, q_weight, R, r_weight);
      if (s_moves)
        exchange(*S, w_moves, W, phi_u, phi_t, solution_u->mass_water, R, r_weight, Q, q_weight);
      Q.n_user = Q.n_user_end = U;
      R.n_user = R.n_user_end = partner;
      changed.insert_or_assign(U, std::move(Q));
      changed.insert_or_assign(partner, std::move(R));
    }
  }
  write_changed_surfaces(changed);
  return 1;
}

// Moves the mobile sites one cell along the flow. Cells are filled from the outflow end backwards,
// so each upstream surface is read before it is itself replaced. With flow 1, first cell 1 and
// last cell 10, c runs from 10, or from 11 at a flux end, down to 1. The flow direction must not
// be 0, as the loop steps by it.
void Kestrim::shift_mobile_surfaces() {
  const TransportSettings& t = transport;
  const int n = t.cells;
  const int flow = t.flow_direction;
  const int f = transport_work.first_cell;
  const int l = transport_work.last_cell;
  auto flux_end = [&](int c) {
    return (c == 0 && t.bc_first == 3) || (c == n + 1 && t.bc_last == 3);
  };
  // From the cell beyond the outflow end (when it is a flux end) toward
  // the inflow end.
  int start = l + flow;
  if (!flux_end(start)) start = l;
  for (int c = start; c != f - flow; c -= flow) {
    const int p = c - flow;
    const cxxSurface* upstream = find_numbered(entities.surfaces, p);
    if (upstream == nullptr) {
      // With nothing coming from upstream, a flux end does not keep the surface of the previous
      // shift.
      if (flux_end(c)) entities.surfaces.erase(c);
      continue;
    }
    if (!upstream->transport) continue;
    // At the first cell the source is the inflow boundary, which keeps its surface and supplies
    // the same sites at the next shift; elsewhere the sites are taken out of the upstream cell.
    // The upstream pointer must not be used after this call.
    cxxSurface moved = extract_mobile_surface(*upstream, c, c != f);
    entities.surfaces.insert_or_assign(c, std::move(moved));
  }
}

}  // namespace kestrim
