#include "ops/storage_worker.h"

#include <exception>
#include <iostream>

namespace velicor {

StorageWorker::StorageWorker() : guard_(ctx_.get_executor()) {
    thread_ = std::thread([this] {
        for (;;) {
            try {
                ctx_.run();
                return;
            } catch (const std::exception& e) {
                // Every job has its own catch site; this one keeps the thread alive regardless.
                std::cerr << "velicor-server: storage job failed: " << e.what() << "\n";
            }
        }
    });
}

StorageWorker::~StorageWorker() { stop(); }

void StorageWorker::stop() {
    guard_.reset();
    if (thread_.joinable()) thread_.join();
}

}  // namespace velicor
