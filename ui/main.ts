import { createApp } from 'vue'
import App from './core/App.vue'
import './style.css'
import { readStoredSessionEarly } from './core/session'
import { startMark } from './core/startMarks'

// The credential store answers while the interface is built.
readStoredSessionEarly()
startMark('app:create')
createApp(App).mount('#app')
startMark('app:mounted')
