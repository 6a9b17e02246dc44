// Vectors of the implicit ODE solver and their operations.
//
// The solver never touches vector data itself: every vector refers to a
// vector environment whose table of operations does the work, and the
// dispatchers below take the operation from the environment of the last
// vector argument. The one implementation is the serial one, whose vectors
// are plain arrays of doubles. The environment also refers to the engine that
// owns the integration, through which the solver reaches the engine's
// messages and kinetic coupling fields.
#pragma once

#include <memory>

namespace kestrim {

class Kestrim;
struct vector_environment;

// Content of a serial vector: its length and its doubles.
struct vector_content {
  long length = 0;
  double* data = nullptr;
  bool owns_data = true;  // false for a vector made around caller-owned data
};

struct ode_vector {
  vector_content* content = nullptr;
  vector_environment* env = nullptr;
};

// The table of the 29 vector operations, in their fixed order.
struct vector_operations {
  ode_vector* (*vec_new)(long n, vector_environment* env) = nullptr;
  ode_vector** (*vec_new_array)(int count, long n, vector_environment* env) = nullptr;
  void (*vec_free)(ode_vector* v) = nullptr;
  void (*vec_free_array)(int count, ode_vector** array) = nullptr;
  ode_vector* (*vec_make)(long n, double* data, vector_environment* env) = nullptr;
  void (*vec_dispose)(ode_vector* v) = nullptr;
  double* (*vec_get_data)(ode_vector* v) = nullptr;
  void (*vec_set_data)(double* data, ode_vector* v) = nullptr;
  void (*vec_linear_sum)(double a, ode_vector* x, double b, ode_vector* y, ode_vector* z) = nullptr;
  void (*vec_const)(double c, ode_vector* z) = nullptr;
  void (*vec_prod)(ode_vector* x, ode_vector* y, ode_vector* z) = nullptr;
  void (*vec_div)(ode_vector* x, ode_vector* y, ode_vector* z) = nullptr;
  void (*vec_scale)(double c, ode_vector* x, ode_vector* z) = nullptr;
  void (*vec_abs)(ode_vector* x, ode_vector* z) = nullptr;
  void (*vec_inv)(ode_vector* x, ode_vector* z) = nullptr;
  void (*vec_add_const)(ode_vector* x, double b, ode_vector* z) = nullptr;
  double (*vec_dot)(ode_vector* x, ode_vector* y) = nullptr;
  double (*vec_max_norm)(ode_vector* x) = nullptr;
  double (*vec_wrms_norm)(ode_vector* x, ode_vector* w) = nullptr;
  double (*vec_min)(ode_vector* x) = nullptr;
  double (*vec_wl2_norm)(ode_vector* x, ode_vector* w) = nullptr;
  double (*vec_l1_norm)(ode_vector* x) = nullptr;
  void (*vec_one_mask)(ode_vector* x) = nullptr;
  void (*vec_compare)(double c, ode_vector* x, ode_vector* z) = nullptr;
  bool (*vec_inv_test)(ode_vector* x, ode_vector* z) = nullptr;
  bool (*vec_constr_prod_pos)(ode_vector* c, ode_vector* x) = nullptr;
  bool (*vec_constr_mask)(ode_vector* c, ode_vector* x, ode_vector* m) = nullptr;
  double (*vec_min_quotient)(ode_vector* num, ode_vector* denom) = nullptr;
  void (*vec_print)(ode_vector* x) = nullptr;
};

struct vector_environment {
  long* length = nullptr;  // the vector length, in a small block of its own
  vector_operations ops;
  Kestrim* engine = nullptr;  // the engine whose integration uses the vectors
  const char* tag = "serial";
};

// The serial environment for vectors of n doubles; null when memory runs out.
vector_environment* serial_env_create(long n);
void serial_env_free(vector_environment* env);

// Dispatchers: each takes the operation from the environment of its last
// vector argument (of env for the creating ones).
ode_vector* vec_new(long n, vector_environment* env);
ode_vector** vec_new_array(int count, long n, vector_environment* env);
void vec_free(ode_vector* v);
void vec_free_array(int count, ode_vector** array);
ode_vector* vec_make(long n, double* data, vector_environment* env);
void vec_dispose(ode_vector* v);
double* vec_get_data(ode_vector* v);
void vec_set_data(double* data, ode_vector* v);
void vec_linear_sum(double a, ode_vector* x, double b, ode_vector* y, ode_vector* z);
void vec_const(double c, ode_vector* z);
void vec_prod(ode_vector* x, ode_vector* y, ode_vector* z);
void vec_div(ode_vector* x, ode_vector* y, ode_vector* z);
void vec_scale(double c, ode_vector* x, ode_vector* z);
void vec_abs(ode_vector* x, ode_vector* z);
void vec_inv(ode_vector* x, ode_vector* z);
void vec_add_const(ode_vector* x, double b, ode_vector* z);
double vec_dot(ode_vector* x, ode_vector* y);
double vec_max_norm(ode_vector* x);
double vec_wrms_norm(ode_vector* x, ode_vector* w);
double vec_min(ode_vector* x);
double vec_wl2_norm(ode_vector* x, ode_vector* w);
double vec_l1_norm(ode_vector* x);
void vec_one_mask(ode_vector* x);
void vec_compare(double c, ode_vector* x, ode_vector* z);
bool vec_inv_test(ode_vector* x, ode_vector* z);
bool vec_constr_prod_pos(ode_vector* c, ode_vector* x);
bool vec_constr_mask(ode_vector* c, ode_vector* x, ode_vector* m);
double vec_min_quotient(ode_vector* num, ode_vector* denom);
void vec_print(ode_vector* x);

// Element access of a serial vector.
inline double* vec_data(ode_vector* v) { return v->content->data; }
inline long vec_length(ode_vector* v) { return v->content->length; }

// Owning handles for the engine's long-lived solver objects.
struct vector_deleter {
  void operator()(ode_vector* v) const { vec_free(v); }
};
struct environment_deleter {
  void operator()(vector_environment* env) const { serial_env_free(env); }
};
using vector_handle = std::unique_ptr<ode_vector, vector_deleter>;
using environment_handle = std::unique_ptr<vector_environment, environment_deleter>;

}  // namespace kestrim
