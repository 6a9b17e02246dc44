// The serial implementation of the ODE solver's vector operations and the
// dispatchers that reach it through a vector's environment.

#include "engine/ode/vector_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace kestrim {

namespace {

double* data_of(ode_vector* v) { return v->content->data; }
long length_of(ode_vector* v) { return v->content->length; }

ode_vector* serial_new(long n, vector_environment* env) {
  if (n <= 0) return nullptr;
  auto* v = new (std::nothrow) ode_vector;
  if (v == nullptr) return nullptr;
  v->content = new (std::nothrow) vector_content;
  v->env = env;
  if (v->content != nullptr)
    v->content->data = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(n)));
  if (v->content == nullptr || v->content->data == nullptr) {
    delete v->content;
    delete v;
    return nullptr;
  }
  v->content->length = n;
  return v;
}

void serial_free(ode_vector* v) {
  if (v == nullptr) return;
  if (v->content != nullptr && v->content->owns_data) std::free(v->content->data);
  delete v->content;
  delete v;
}

ode_vector** serial_new_array(int count, long n, vector_environment* env) {
  if (count <= 0) return nullptr;
  auto** array = new (std::nothrow) ode_vector*[static_cast<std::size_t>(count)];
  if (array == nullptr) return nullptr;
  for (int j = 0; j < count; ++j) {
    array[j] = serial_new(n, env);
    if (array[j] == nullptr) {
      for (int i = 0; i < j; ++i) serial_free(array[i]);
      delete[] array;
      return nullptr;
    }
  }
  return array;
}

void serial_free_array(int count, ode_vector** array) {
  if (array == nullptr) return;
  for (int j = 0; j < count; ++j) serial_free(array[j]);
  delete[] array;
}

ode_vector* serial_make(long n, double* data, vector_environment* env) {
  if (n <= 0) return nullptr;
  auto* v = new (std::nothrow) ode_vector;
  if (v == nullptr) return nullptr;
  v->content = new (std::nothrow) vector_content;
  if (v->content == nullptr) {
    delete v;
    return nullptr;
  }
  v->content->length = n;
  v->content->data = data;
  v->content->owns_data = false;
  v->env = env;
  return v;
}

void serial_dispose(ode_vector* v) {
  if (v == nullptr) return;
  delete v->content;
  delete v;
}

double* serial_get_data(ode_vector* v) { return data_of(v); }
void serial_set_data(double* data, ode_vector* v) { v->content->data = data; }

void serial_linear_sum(double a, ode_vector* x, double b, ode_vector* y, ode_vector* z) {
  const double* xd = data_of(x);
  const double* yd = data_of(y);
  double* zd = data_of(z);
  for (long i = 0; i < length_of(x); ++i) zd[i] = a * xd[i] + b * yd[i];
}

void serial_const(double c, ode_vector* z) {
  std::fill(data_of(z), data_of(z) + length_of(z), c);
}

void serial_prod(ode_vector* x, ode_vector* y, ode_vector* z) {
  for (long i = 0; i < length_of(x); ++i) data_of(z)[i] = data_of(x)[i] * data_of(y)[i];
}

void serial_div(ode_vector* x, ode_vector* y, ode_vector* z) {
  for (long i = 0; i < length_of(x); ++i) data_of(z)[i] = data_of(x)[i] / data_of(y)[i];
}

void serial_scale(double c, ode_vector* x, ode_vector* z) {
  for (long i = 0; i < length_of(x); ++i) data_of(z)[i] = c * data_of(x)[i];
}

void serial_abs(ode_vector* x, ode_vector* z) {
  for (long i = 0; i < length_of(x); ++i) data_of(z)[i] = std::fabs(data_of(x)[i]);
}

void serial_inv(ode_vector* x, ode_vector* z) {
  for (long i = 0; i < length_of(x); ++i) data_of(z)[i] = 1.0 / data_of(x)[i];
}

void serial_add_const(ode_vector* x, double b, ode_vector* z) {
  for (long i = 0; i < length_of(x); ++i) data_of(z)[i] = data_of(x)[i] + b;
}

double serial_dot(ode_vector* x, ode_vector* y) {
  double sum = 0.0;
  for (long i = 0; i < length_of(x); ++i) sum += data_of(x)[i] * data_of(y)[i];
  return sum;
}

double serial_max_norm(ode_vector* x) {
  double largest = 0.0;
  for (long i = 0; i < length_of(x); ++i) largest = std::max(largest, std::fabs(data_of(x)[i]));
  return largest;
}

double weighted_square_sum(ode_vector* x, ode_vector* w) {
  double sum = 0.0;
  for (long i = 0; i < length_of(x); ++i) {
    const double term = data_of(x)[i] * data_of(w)[i];
    sum += term * term;
  }
  return sum;
}

double serial_wrms_norm(ode_vector* x, ode_vector* w) {
  return std::sqrt(weighted_square_sum(x, w) / static_cast<double>(length_of(x)));
}

double serial_min(ode_vector* x) {
  double smallest = data_of(x)[0];
  for (long i = 1; i < length_of(x); ++i) smallest = std::min(smallest, data_of(x)[i]);
  return smallest;
}

double serial_wl2_norm(ode_vector* x, ode_vector* w) { return std::sqrt(weighted_square_sum(x, w)); }

double serial_l1_norm(ode_vector* x) {
  double sum = 0.0;
  for (long i = 0; i < length_of(x); ++i) sum += std::fabs(data_of(x)[i]);
  return sum;
}

void serial_one_mask(ode_vector* x) {
  for (long i = 0; i < length_of(x); ++i)
    if (data_of(x)[i] != 0.0) data_of(x)[i] = 1.0;
}

void serial_compare(double c, ode_vector* x, ode_vector* z) {
  for (long i = 0; i < length_of(x); ++i) data_of(z)[i] = std::fabs(data_of(x)[i]) >= c ? 1.0 : 0.0;
}

bool serial_inv_test(ode_vector* x, ode_vector* z) {
  for (long i = 0; i < length_of(x); ++i) {
    if (data_of(x)[i] == 0.0) return false;
    data_of(z)[i] = 1.0 / data_of(x)[i];
  }
  return true;
}

bool serial_constr_prod_pos(ode_vector* c, ode_vector* x) {
  for (long i = 0; i < length_of(x); ++i)
    if (data_of(c)[i] != 0.0 && data_of(c)[i] * data_of(x)[i] <= 0.0) return false;
  return true;
}

// Constraint codes: |c| > 1.5 asks x c > 0, 0.5 < |c| <= 1.5 asks x c >= 0,
// anything smaller asks nothing.
bool serial_constr_mask(ode_vector* c, ode_vector* x, ode_vector* m) {
  bool all_hold = true;
  for (long i = 0; i < length_of(x); ++i) {
    const double code = data_of(c)[i];
    const double product = data_of(x)[i] * code;
    bool fails = false;
    if (std::fabs(code) > 1.5)
      fails = product <= 0.0;
    else if (std::fabs(code) > 0.5)
      fails = product < 0.0;
    data_of(m)[i] = fails ? 1.0 : 0.0;
    if (fails) all_hold = false;
  }
  return all_hold;
}

double serial_min_quotient(ode_vector* num, ode_vector* denom) {
  double smallest = 1e99;
  bool found = false;
  for (long i = 0; i < length_of(num); ++i) {
    if (data_of(denom)[i] == 0.0) continue;
    const double quotient = data_of(num)[i] / data_of(denom)[i];
    smallest = found ? std::min(smallest, quotient) : quotient;
    found = true;
  }
  return smallest;
}

void serial_print(ode_vector* x) {
  for (long i = 0; i < length_of(x); ++i) std::printf("%11.8g\n", data_of(x)[i]);
  std::printf("\n");
}

constexpr vector_operations serial_operations{
    serial_new,        serial_new_array,    serial_free,        serial_free_array,
    serial_make,       serial_dispose,      serial_get_data,    serial_set_data,
    serial_linear_sum, serial_const,        serial_prod,        serial_div,
    serial_scale,      serial_abs,          serial_inv,         serial_add_const,
    serial_dot,        serial_max_norm,     serial_wrms_norm,   serial_min,
    serial_wl2_norm,   serial_l1_norm,      serial_one_mask,    serial_compare,
    serial_inv_test,   serial_constr_prod_pos, serial_constr_mask, serial_min_quotient,
    serial_print};

const vector_operations& ops_of(ode_vector* v) { return v->env->ops; }

}  // namespace

vector_environment* serial_env_create(long n) {
  auto* env = new (std::nothrow) vector_environment;
  if (env == nullptr) return nullptr;
  env->length = new (std::nothrow) long(n);
  if (env->length == nullptr) {
    delete env;
    return nullptr;
  }
  env->ops = serial_operations;
  return env;
}

void serial_env_free(vector_environment* env) {
  if (env == nullptr) return;
  delete env->length;
  delete env;
}

ode_vector* vec_new(long n, vector_environment* env) { return env->ops.vec_new(n, env); }
ode_vector** vec_new_array(int count, long n, vector_environment* env) {
  return env->ops.vec_new_array(count, n, env);
}
void vec_free(ode_vector* v) {
  if (v != nullptr) ops_of(v).vec_free(v);
}
void vec_free_array(int count, ode_vector** array) {
  if (array != nullptr && count > 0) ops_of(array[0]).vec_free_array(count, array);
}
ode_vector* vec_make(long n, double* data, vector_environment* env) {
  return env->ops.vec_make(n, data, env);
}
void vec_dispose(ode_vector* v) {
  if (v != nullptr) ops_of(v).vec_dispose(v);
}
double* vec_get_data(ode_vector* v) { return ops_of(v).vec_get_data(v); }
void vec_set_data(double* data, ode_vector* v) { ops_of(v).vec_set_data(data, v); }
void vec_linear_sum(double a, ode_vector* x, double b, ode_vector* y, ode_vector* z) {
  ops_of(z).vec_linear_sum(a, x, b, y, z);
}
void vec_const(double c, ode_vector* z) { ops_of(z).vec_const(c, z); }
void vec_prod(ode_vector* x, ode_vector* y, ode_vector* z) { ops_of(z).vec_prod(x, y, z); }
void vec_div(ode_vector* x, ode_vector* y, ode_vector* z) { ops_of(z).vec_div(x, y, z); }
void vec_scale(double c, ode_vector* x, ode_vector* z) { ops_of(z).vec_scale(c, x, z); }
void vec_abs(ode_vector* x, ode_vector* z) { ops_of(z).vec_abs(x, z); }
void vec_inv(ode_vector* x, ode_vector* z) { ops_of(z).vec_inv(x, z); }
void vec_add_const(ode_vector* x, double b, ode_vector* z) { ops_of(z).vec_add_const(x, b, z); }
double vec_dot(ode_vector* x, ode_vector* y) { return ops_of(y).vec_dot(x, y); }
double vec_max_norm(ode_vector* x) { return ops_of(x).vec_max_norm(x); }
double vec_wrms_norm(ode_vector* x, ode_vector* w) { return ops_of(w).vec_wrms_norm(x, w); }
double vec_min(ode_vector* x) { return ops_of(x).vec_min(x); }
double vec_wl2_norm(ode_vector* x, ode_vector* w) { return ops_of(w).vec_wl2_norm(x, w); }
double vec_l1_norm(ode_vector* x) { return ops_of(x).vec_l1_norm(x); }
void vec_one_mask(ode_vector* x) { ops_of(x).vec_one_mask(x); }
void vec_compare(double c, ode_vector* x, ode_vector* z) { ops_of(z).vec_compare(c, x, z); }
bool vec_inv_test(ode_vector* x, ode_vector* z) { return ops_of(z).vec_inv_test(x, z); }
bool vec_constr_prod_pos(ode_vector* c, ode_vector* x) { return ops_of(x).vec_constr_prod_pos(c, x); }
bool vec_constr_mask(ode_vector* c, ode_vector* x, ode_vector* m) {
  return ops_of(m).vec_constr_mask(c, x, m);
}
double vec_min_quotient(ode_vector* num, ode_vector* denom) {
  return ops_of(denom).vec_min_quotient(num, denom);
}
void vec_print(ode_vector* x) { ops_of(x).vec_print(x); }

}  // namespace kestrim
