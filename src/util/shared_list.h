// A list with value semantics whose copies share one vector until one of them
// is edited: copying a large record list costs one reference count. Copies
// are meant for one thread: the sharing test is not synchronised.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace marrowgate::util {

template <class T>
class SharedList {
 public:
  SharedList() = default;
  SharedList(std::vector<T> items) : items_(std::make_shared<std::vector<T>>(std::move(items))) {}
  SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

  const std::vector<T>& items() const { return items_ ? *items_ : none(); }
  auto begin() const { return items().begin(); }
  auto end() const { return items().end(); }
  std::size_t size() const { return items().size(); }
  bool empty() const { return items().empty(); }
  const T& operator[](std::size_t i) const { return items()[i]; }
  const T& back() const { return items().back(); }

  // The list's own vector to change, copied first if another list shares it.
  std::vector<T>& edit() {
    if (!items_) {
      items_ = std::make_shared<std::vector<T>>();
    } else if (items_.use_count() > 1) {
      items_ = std::make_shared<std::vector<T>>(*items_);
    }
    return *items_;
  }

  void push_back(T item) { edit().push_back(std::move(item)); }

 private:
  static const std::vector<T>& none() {
    static const std::vector<T> noItems;
    return noItems;
  }
  std::shared_ptr<std::vector<T>> items_;
};

}  // namespace marrowgate::util
